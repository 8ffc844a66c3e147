#pragma once

// A DialogProvider for tests: answers message boxes from a script and records every box shown.
// A box for which no answer is scripted is recorded and answered as if it had been closed
// without choosing (Cancel where there is one); such boxes count as unexpected.

#include <deque>
#include <string>
#include <vector>

#include "platform/ui/dialogprovider.h"

namespace platform {

class ScriptedAnswerer : public DialogProvider
{
public:
    struct Shown
    {
        std::string text; // ANSI
        std::string caption; // ANSI
        unsigned flags = 0;
        int answer = 0;
        bool wasScripted = false;
    };

    // Queues the answer for the next box.
    void Answer(int result);
    // Queues an answer that is given only when the box's text matches; a box with another
    // text is answered as unexpected and the answer stays queued.
    void AnswerWhen(const std::string& text, int result);

    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;

    const std::vector<Shown>& Boxes() const { return m_shown; }
    size_t UnexpectedCount() const;
    size_t PendingAnswers() const { return m_script.size(); }
    void Clear();

private:
    struct Step
    {
        bool matchText = false;
        std::string text;
        int result = 0;
    };
    std::deque<Step> m_script;
    std::vector<Shown> m_shown;
};

} // namespace platform
