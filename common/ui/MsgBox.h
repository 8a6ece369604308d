#pragma once
// The one seam through which the window programs show message boxes, so tests can answer them.
#include <QString>
#include <functional>

class QWidget;

namespace MsgBox {

// Program: the program's own icon (the window's icon), as the about box shows it.
enum class Icon { None, Exclamation, Stop, Program };
enum class Buttons { Ok, YesNo };

struct Request {
    QWidget* parent = nullptr;
    QString caption;
    QString text;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
};

// Returns true for Yes (or OK). Without a handler a real, modal QMessageBox is shown.
using Handler = std::function<bool(const Request&)>;
void SetHandler(Handler handler);

bool Show(const Request& request);

extern const QString kNoticeCaption;  // "提示信息"
extern const QString kErrorCaption;  // "错误信息"

// Notice: caption "提示信息", exclamation icon, OK.
void Notice(QWidget* parent, const QString& text);
// Confirmation: caption "提示信息", no icon, Yes/No; true on Yes.
bool Ask(QWidget* parent, const QString& text);
// Error: stop icon, OK; the serial layer's texts and the tool's own errors.
void Error(QWidget* parent, const QString& text, const QString& caption = kErrorCaption);

}  // namespace MsgBox
