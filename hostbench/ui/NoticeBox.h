#pragma once
// The one seam through which hostbench shows message boxes, so tests can answer them.
#include <QString>
#include <functional>

class QWidget;

namespace NoticeBox {

enum class Icon { Exclamation, Program };

struct Request {
    QWidget* parent = nullptr;
    QString caption;
    QString text;
    Icon icon = Icon::Exclamation;
};

// Without a handler a real, modal QMessageBox with one OK button is shown.
using Handler = std::function<void(const Request&)>;
void SetHandler(Handler handler);

void Show(const Request& request);

// A notice: caption "提示信息", exclamation icon, OK.
void Notice(QWidget* parent, const QString& text);

}  // namespace NoticeBox
