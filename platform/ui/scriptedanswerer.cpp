#include "platform/ui/scriptedanswerer.h"

namespace platform {

void ScriptedAnswerer::Answer(int result)
{
    m_script.push_back(Step { false, {}, result });
}

void ScriptedAnswerer::AnswerWhen(const std::string& text, int result)
{
    m_script.push_back(Step { true, text, result });
}

int ScriptedAnswerer::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    Shown shown { text, caption, flags, DefaultCloseResult(flags), false };
    if (!m_script.empty() && (!m_script.front().matchText || m_script.front().text == text)) {
        shown.answer = m_script.front().result;
        shown.wasScripted = true;
        m_script.pop_front();
    }
    m_shown.push_back(shown);
    return shown.answer;
}

size_t ScriptedAnswerer::UnexpectedCount() const
{
    size_t count = 0;
    for (const Shown& shown : m_shown) {
        if (!shown.wasScripted)
            ++count;
    }
    return count;
}

void ScriptedAnswerer::Clear()
{
    m_script.clear();
    m_shown.clear();
}

} // namespace platform
