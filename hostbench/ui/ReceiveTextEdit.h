#pragma once
// The receive area. It only grows by appends at its end, block by block, and stays fast over a
// long session: an append costs the layout of the last line only. A line that grows without a
// line break (a chosen client streaming without line ends) is laid out in pieces of at most
// kSoftLineLength characters; the joins between pieces are soft and vanish from copies and from
// ReceivedText(), so the received text itself is unchanged.
//
// The area keeps the most recent history only: at most a number of lines (each piece of a long
// line counts as one, so the pieces never let it hold more than the limit) and at most
// kMaxCharacters characters; older text leaves the top. A flood of bare line ends is a flood of
// lines and is bounded the same way. When an append passes a bound, the oldest text goes down
// to kTrimPercent of it in one removal: removing at the top makes the text layout walk the
// whole document, so doing it at every append would cost a pass over thousands of lines.
#include <QPlainTextEdit>

class ReceiveTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    // Longest piece of a line laid out as one paragraph. Longer than one headed block of 1024
    // bytes shown as hex (3072 characters plus the heading), so soft joins only appear in a
    // line that keeps growing.
    static constexpr int kSoftLineLength = 4096;

    static constexpr int kDefaultLineLimit = 5000;
    static constexpr int kMinLineLimit = 100;
    static constexpr int kMaxLineLimit = 100000;
    // About 2 MB of text.
    static constexpr int kMaxCharacters = 2 * 1024 * 1024;
    static constexpr int kTrimPercent = 90;

    explicit ReceiveTextEdit(QWidget* parent = nullptr);

    // Lines kept, kMinLineLimit to kMaxLineLimit; the oldest lines leave at once when lowered.
    void SetLineLimit(int lines);
    int LineLimit() const { return m_lineLimit; }

    // Appends text at the end; "\r\n", "\n" and "\r" end a line.
    void Append(const QString& text);
    // The whole text with soft joins removed and each line ended by "\n".
    QString ReceivedText() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;

private:
    void InsertWithinLines(class QTextCursor& cursor, QStringView run);
    QString TextBetween(int from, int to) const;
    // Once past a bound, removes whole lines from the top down to kTrimPercent of it.
    void Trim();

    int m_lineLimit = kDefaultLineLimit;
};
