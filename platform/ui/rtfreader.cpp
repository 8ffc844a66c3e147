#include "platform/ui/rtfreader.h"

#include <algorithm>
#include <array>
#include <map>

#include "platform/text/text.h"

namespace platform {
namespace {

    constexpr int kDefaultHalfPoints = 24;
    constexpr int kMaxHalfPoints = 3276; // 1638 points, the largest size word processors allow
    constexpr size_t kMaxDepth = 256; // groups kept on the stack; deeper ones share the top
    constexpr size_t kMaxFonts = 1024;
    constexpr size_t kMaxColors = 1024;
    constexpr size_t kMaxFontName = 256;
    constexpr size_t kMaxWordLength = 32;

    enum class Destination { Text, FontTable, ColorTable, Skip };

    struct TState
    {
        Destination dest = Destination::Text;
        int font = 0;
        int halfPoints = kDefaultHalfPoints;
        bool bold = false;
        bool italic = false;
        int color = 0;
        int uc = 1; // bytes that stand in for each \uN
    };

    // Destinations whose contents are never shown.
    bool IsSkippedDestination(std::string_view word)
    {
        static constexpr std::array<std::string_view, 30> kWords = { "info", "stylesheet", "pict",
            "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf",
            "footnote", "object", "fldinst", "listtable", "listoverridetable", "rsidtbl", "revtbl",
            "xmlnstbl", "themedata", "colorschememapping", "datastore", "latentstyles", "generator",
            "falt", "panose", "filetbl", "author", "operator", "nonshppict" };
        return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
    }

    bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    struct TColor
    {
        uint32_t rgb = 0;
        bool isAuto = true;
    };

    class TReader
    {
    public:
        explicit TReader(std::string_view rtf)
            : m_in(rtf)
        {
            m_stack.push_back(TState {});
        }

        std::vector<TRtfRun> Read()
        {
            while (m_pos < m_in.size()) {
                char c = m_in[m_pos++];
                switch (c) {
                case '{':
                    OpenGroup();
                    break;
                case '}':
                    CloseGroup();
                    break;
                case '\\':
                    ReadControl();
                    break;
                case '\r':
                case '\n':
                    break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                        break;
                    Byte(c);
                    break;
                }
            }
            CloseRun(false);
            return std::move(m_runs);
        }

    private:
        TState& State() { return m_stack.back(); }

        void OpenGroup()
        {
            m_skipBytes = 0;
            if (m_overflow > 0 || m_stack.size() >= kMaxDepth) {
                // Deeper groups share the top state; it is put back when the last one closes.
                if (m_overflow == 0)
                    m_overflowSaved = State();
                ++m_overflow;
                return;
            }
            m_stack.push_back(State());
        }

        void CloseGroup()
        {
            m_skipBytes = 0;
            Destination before = State().dest;
            if (m_overflow > 0) {
                if (--m_overflow == 0)
                    State() = m_overflowSaved;
            } else if (m_stack.size() > 1) {
                m_stack.pop_back();
            } else {
                return; // a closing brace too many: nothing to close
            }
            // A font entry may end with its group instead of ";".
            if (before == Destination::FontTable)
                CommitFont();
        }

        // A byte of text in the current destination.
        void Byte(char c)
        {
            if (m_skipBytes > 0) {
                --m_skipBytes;
                return;
            }
            switch (State().dest) {
            case Destination::Text:
                OpenRun();
                m_pending.push_back(c);
                break;
            case Destination::FontTable:
                if (c == ';')
                    CommitFont();
                else if (m_fontName.size() < kMaxFontName)
                    m_fontName.push_back(c);
                break;
            case Destination::ColorTable:
                if (c == ';') {
                    if (m_colors.size() < kMaxColors)
                        m_colors.push_back(m_color);
                    m_color = TColor {};
                }
                break;
            case Destination::Skip:
                break;
            }
        }

        // A UTF-16 unit of text (from \uN); pending bytes are decoded first to keep the order.
        void Unit(char16_t u)
        {
            if (State().dest != Destination::Text)
                return;
            OpenRun();
            Decode();
            m_run.text.push_back(u);
        }

        void CommitFont()
        {
            size_t begin = m_fontName.find_first_not_of(' ');
            if (begin != std::string::npos
                && (m_fonts.size() < kMaxFonts || m_fonts.count(m_fontNumber))) {
                size_t end = m_fontName.find_last_not_of(' ');
                m_fonts[m_fontNumber] = AnsiToUtf8(m_fontName.substr(begin, end - begin + 1));
            }
            m_fontName.clear();
        }

        // Starts a run in the current format, closing the open one if its format differs.
        void OpenRun()
        {
            const TState& s = State();
            TRtfRun format;
            auto font = m_fonts.find(s.font);
            if (font != m_fonts.end())
                format.fontFace = font->second;
            format.halfPoints = s.halfPoints;
            format.bold = s.bold;
            format.italic = s.italic;
            if (s.color >= 0 && static_cast<size_t>(s.color) < m_colors.size()
                && !m_colors[s.color].isAuto)
                format.rgb = m_colors[s.color].rgb;
            if (m_runOpen && SameFormat(m_run, format))
                return;
            CloseRun(false);
            m_run = std::move(format);
            m_runOpen = true;
        }

        static bool SameFormat(const TRtfRun& a, const TRtfRun& b)
        {
            return a.fontFace == b.fontFace && a.halfPoints == b.halfPoints && a.bold == b.bold
                && a.italic == b.italic && a.rgb == b.rgb;
        }

        void Decode()
        {
            if (m_pending.empty())
                return;
            m_run.text += AnsiToUtf16(m_pending);
            m_pending.clear();
        }

        void CloseRun(bool paragraphEnd)
        {
            if (paragraphEnd && !m_runOpen)
                OpenRun();
            if (!m_runOpen)
                return;
            Decode();
            m_run.paragraphEnd = paragraphEnd;
            if (!m_run.text.empty() || paragraphEnd)
                m_runs.push_back(std::move(m_run));
            m_run = TRtfRun {};
            m_runOpen = false;
        }

        void ReadControl()
        {
            if (m_pos >= m_in.size())
                return; // a lone backslash at the end
            char c = m_in[m_pos];
            if (IsLetter(c)) {
                ReadWord();
                return;
            }
            ++m_pos;
            switch (c) {
            case '\'': {
                int hi = m_pos < m_in.size() ? HexDigitValue(m_in[m_pos]) : -1;
                int lo = m_pos + 1 < m_in.size() ? HexDigitValue(m_in[m_pos + 1]) : -1;
                if (hi < 0 || lo < 0) {
                    // A cut escape: read over its digits and show what follows.
                    if (hi >= 0)
                        ++m_pos;
                    return;
                }
                m_pos += 2;
                Byte(static_cast<char>(hi * 16 + lo));
                return;
            }
            case '\\':
            case '{':
            case '}':
                Byte(c);
                return;
            case '~':
                Byte(' ');
                return;
            case '_':
                Byte('-');
                return;
            case '*':
                State().dest = Destination::Skip;
                return;
            case '\r':
            case '\n':
                Word("par", false, 0);
                return;
            default:
                if (m_skipBytes > 0)
                    --m_skipBytes;
                return;
            }
        }

        void ReadWord()
        {
            size_t start = m_pos;
            while (m_pos < m_in.size() && IsLetter(m_in[m_pos]))
                ++m_pos;
            std::string_view word = m_in.substr(start, std::min(m_pos - start, kMaxWordLength));
            bool hasParam = false;
            bool negative = false;
            int64_t param = 0;
            if (m_pos + 1 < m_in.size() && m_in[m_pos] == '-' && IsDigit(m_in[m_pos + 1])) {
                negative = true;
                ++m_pos;
            }
            while (m_pos < m_in.size() && IsDigit(m_in[m_pos])) {
                hasParam = true;
                param = std::min<int64_t>(param * 10 + (m_in[m_pos] - '0'), int64_t { 1 } << 40);
                ++m_pos;
            }
            if (m_pos < m_in.size() && m_in[m_pos] == ' ')
                ++m_pos;
            if (negative)
                param = -param;
            Word(word, hasParam, param);
        }

        static int Clamp(int64_t v, int lo, int hi)
        {
            return static_cast<int>(std::clamp<int64_t>(v, lo, hi));
        }

        void Word(std::string_view word, bool hasParam, int64_t param)
        {
            if (word == "bin") {
                // Binary data: its bytes are not RTF and may hold braces.
                size_t n = hasParam && param > 0 ? static_cast<size_t>(param) : 0;
                m_pos += std::min(n, m_in.size() - m_pos);
                return;
            }
            if (m_skipBytes > 0 && word != "par") {
                --m_skipBytes;
                return;
            }
            TState& s = State();
            if (s.dest == Destination::Skip)
                return;
            if (IsSkippedDestination(word)) {
                s.dest = Destination::Skip;
                return;
            }
            if (s.dest == Destination::FontTable) {
                if (word == "f")
                    m_fontNumber = Clamp(param, -1, 1 << 20);
                return;
            }
            if (s.dest == Destination::ColorTable) {
                int v = Clamp(param, 0, 255);
                if (word == "red")
                    m_color.rgb = (m_color.rgb & 0x00FFFF) | (uint32_t(v) << 16);
                else if (word == "green")
                    m_color.rgb = (m_color.rgb & 0xFF00FF) | (uint32_t(v) << 8);
                else if (word == "blue")
                    m_color.rgb = (m_color.rgb & 0xFFFF00) | uint32_t(v);
                else
                    return;
                m_color.isAuto = false;
                return;
            }
            if (word == "fonttbl") {
                s.dest = Destination::FontTable;
                m_fontName.clear();
            } else if (word == "colortbl") {
                s.dest = Destination::ColorTable;
                m_color = TColor {};
            } else if (word == "par") {
                CloseRun(true);
            } else if (word == "line") {
                Unit(u'\n');
            } else if (word == "tab") {
                Unit(u'\t');
            } else if (word == "u") {
                int64_t v = param < 0 ? param + 65536 : param;
                Unit(v >= 0 && v <= 0xFFFF ? static_cast<char16_t>(v) : u'?');
                m_skipBytes = s.uc;
            } else if (word == "uc") {
                s.uc = Clamp(param, 0, 0xFFFF);
            } else if (word == "deff") {
                m_defaultFont = Clamp(param, -1, 1 << 20);
                s.font = m_defaultFont;
            } else if (word == "plain") {
                s.font = m_defaultFont;
                s.halfPoints = kDefaultHalfPoints;
                s.bold = s.italic = false;
                s.color = 0;
            } else if (word == "f") {
                s.font = Clamp(param, -1, 1 << 20);
            } else if (word == "fs") {
                s.halfPoints
                    = hasParam && param > 0 ? Clamp(param, 1, kMaxHalfPoints) : kDefaultHalfPoints;
            } else if (word == "b") {
                s.bold = !hasParam || param != 0;
            } else if (word == "i") {
                s.italic = !hasParam || param != 0;
            } else if (word == "cf") {
                s.color = Clamp(param, 0, static_cast<int>(kMaxColors));
            }
        }

        std::string_view m_in;
        size_t m_pos = 0;
        std::vector<TState> m_stack;
        size_t m_overflow = 0; // groups opened beyond kMaxDepth and not yet closed
        TState m_overflowSaved;
        int m_skipBytes = 0; // bytes still to skip after a \uN
        std::map<int, std::string> m_fonts; // number -> UTF-8 name
        int m_fontNumber = 0;
        int m_defaultFont = 0;
        std::string m_fontName; // ANSI bytes of the entry being read
        std::vector<TColor> m_colors;
        TColor m_color;
        std::vector<TRtfRun> m_runs;
        TRtfRun m_run;
        bool m_runOpen = false;
        std::string m_pending; // ANSI bytes of the open run not yet decoded
    };

} // namespace

std::vector<TRtfRun> ParseRtf(std::string_view rtf) { return TReader(rtf).Read(); }

std::string RtfEscape(std::string_view ansi)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(ansi.size());
    for (char c : ansi) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0x80 || b < 0x20 || c == '\\' || c == '{' || c == '}') {
            out += "\\'";
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace platform
