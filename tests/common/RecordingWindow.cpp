#include "RecordingWindow.h"

void RecordingWindow::ShowNotice(const QString& text)
{
    notices << text;
    if (onNotice) {
        auto nested = onNotice;
        onNotice = nullptr;  // one nested pass per test step
        nested(text);
    }
}
