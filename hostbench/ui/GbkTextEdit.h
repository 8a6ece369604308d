#pragma once
// A several-line edit whose text always has a GBK form: characters that GBK cannot encode are
// refused as they are typed, composed or pasted, so a send never turns them into "?".
#include <QPlainTextEdit>

class GbkTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit GbkTextEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
};
