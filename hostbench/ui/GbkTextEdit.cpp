/*
 * Filters the three ways text enters the edit (key presses, input-method commits and pastes),
 * dropping characters that have no GBK form and beeping whenever anything is dropped.
 */
#include "GbkTextEdit.h"

#include "Gbk.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

GbkTextEdit::GbkTextEdit(QWidget* parent) : QPlainTextEdit(parent) {}

void GbkTextEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    // Control characters (Enter, Tab, Backspace) are ASCII and always have a GBK form.
    if (!typed.isEmpty() && !Gbk::CanEncode(typed)) {
        QApplication::beep();
        // Accepting the event stops it from reaching the parent widget, so the refused key is
        // simply swallowed.
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void GbkTextEdit::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    const QString kept = Gbk::KeepEncodable(commit);
    if (kept == commit) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QApplication::beep();
    // The pre-edit text and its attributes carry over, so a composition in progress stays visible;
    // only the committed part is narrowed to encodable characters.
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&filtered);
}

void GbkTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText())
        return;
    const QString text = source->text();
    const QString kept = Gbk::KeepEncodable(text);
    if (kept != text)
        QApplication::beep();
    insertPlainText(kept);
}
