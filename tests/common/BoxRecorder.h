#pragma once
// The message-box recorder of the widget tests: installed as the programs' message-box seam,
// it records every box and answers it as the test says, without showing anything.
#include "MsgBox.h"

#include <QList>
#include <QStringList>
#include <deque>
#include <functional>

class BoxRecorder {
public:
    BoxRecorder() { Install(); }
    ~BoxRecorder() { MsgBox::SetHandler(nullptr); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    // (Re)installs the recorder as the seam's handler.
    void Install()
    {
        MsgBox::SetHandler([this](const MsgBox::Request& r) { return Record(r); });
    }

    QStringList Texts() const
    {
        QStringList texts;
        for (const MsgBox::Request& r : shown)
            texts << r.text;
        return texts;
    }

    QList<MsgBox::Request> shown;  // every box, in order
    // The same boxes as text: "!" notice, "?" question, "X" error, "i" a box with the program's
    // icon (the about box), followed by the box text.
    QStringList boxes;
    bool captionsOk = true;  // every notice and question had the caption its kind asks for

    // Answers: the next one of `answers` for any box while there are some; then `answer` for
    // questions and OK for everything else.
    std::deque<bool> answers;
    bool answer = true;
    // Runs once while the next box is "open", as a nested event loop would.
    std::function<void(const MsgBox::Request&)> whileOpen;

private:
    bool Record(const MsgBox::Request& r)
    {
        shown << r;
        switch (r.icon) {
        case MsgBox::Icon::Exclamation:
            boxes << QStringLiteral("!") + r.text;
            captionsOk = captionsOk && r.caption == MsgBox::kNoticeCaption && r.buttons == MsgBox::Buttons::Ok;
            break;
        case MsgBox::Icon::None:
            boxes << QStringLiteral("?") + r.text;
            captionsOk = captionsOk && r.caption == MsgBox::kNoticeCaption && r.buttons == MsgBox::Buttons::YesNo;
            break;
        case MsgBox::Icon::Stop: boxes << QStringLiteral("X") + r.text; break;
        case MsgBox::Icon::Program: boxes << QStringLiteral("i") + r.text; break;
        }
        if (whileOpen) {
            auto f = std::move(whileOpen);
            whileOpen = nullptr;
            f(r);
        }
        if (!answers.empty()) {
            const bool a = answers.front();
            answers.pop_front();
            return a;
        }
        return r.icon == MsgBox::Icon::None ? answer : true;
    }
};
