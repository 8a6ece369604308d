/*
 * Keeps an append-only text view bounded in lines and characters, and lets long lines wrap into
 * hard-capped pieces. Append splits incoming text at line breaks, and InsertWithinLines cuts each
 * run into blocks of at most kSoftLineLength characters. Each block's user state records whether
 * it starts a real line or continues the one above. Trim drops whole blocks from the top, and
 * TextBetween rejoins the soft pieces, so copies and ReceivedText give back the original lines.
 */
#include "ReceiveTextEdit.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// User state of a block that continues the line of the block before it.
constexpr int kSoftJoin = 1;
constexpr int kHardBreak = 0;

bool IsLineBreak(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::ParagraphSeparator; }

}  // namespace

ReceiveTextEdit::ReceiveTextEdit(QWidget* parent) : QPlainTextEdit(parent) {}

void ReceiveTextEdit::SetLineLimit(int lines)
{
    m_lineLimit = qBound(kMinLineLimit, lines, kMaxLineLimit);
    Trim();
}

void ReceiveTextEdit::Trim()
{
    QTextDocument* doc = document();
    if (doc->blockCount() <= m_lineLimit && doc->characterCount() <= kMaxCharacters)
        return;
    // The first block to keep: enough lines dropped for the line bound, then enough characters
    // for the character bound; whole blocks only (a piece is at most kSoftLineLength long).
    const int keepLines = static_cast<int>(qint64(m_lineLimit) * kTrimPercent / 100);
    const int keepCharacters = static_cast<int>(qint64(kMaxCharacters) * kTrimPercent / 100);
    QTextBlock keep = doc->findBlockByNumber(qMax(0, doc->blockCount() - keepLines));
    const int excess = doc->characterCount() - keepCharacters;
    // If dropping lines alone still leaves too many characters, the first kept block moves down to
    // the one that holds the excess position, or past it so the cut falls on a block boundary.
    if (keep.position() < excess) {
        keep = doc->findBlock(excess);
        if (keep.position() < excess && keep.next().isValid())
            keep = keep.next();
    }
    // There is nothing to drop when the first kept block is already the top one.
    if (!keep.isValid() || keep.position() <= 0)
        return;
    QTextCursor cursor(doc);
    cursor.setPosition(keep.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // A piece left first no longer continues anything above it.
    doc->firstBlock().setUserState(kHardBreak);
}

void ReceiveTextEdit::Append(const QString& text)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!IsLineBreak(text.at(i)))
            continue;
        InsertWithinLines(cursor, QStringView(text).mid(start, i - start));
        // CR LF counts as one break, so it yields one new block, not two.
        if (text.at(i) == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        cursor.insertBlock();
        cursor.block().setUserState(kHardBreak);
        start = i + 1;
    }
    InsertWithinLines(cursor, QStringView(text).mid(start));
    cursor.endEditBlock();
    Trim();
}

void ReceiveTextEdit::InsertWithinLines(QTextCursor& cursor, QStringView run)
{
    while (!run.isEmpty()) {
        // length() includes the block's separator, hence the minus one; a full block forces a new,
        // soft-joined block.
        qsizetype room = kSoftLineLength - (cursor.block().length() - 1);
        if (room <= 0) {
            cursor.insertBlock();
            cursor.block().setUserState(kSoftJoin);
            room = kSoftLineLength;
        }
        qsizetype take = qMin(room, run.size());
        // Never part a surrogate pair.
        if (take < run.size() && take > 1 && run.at(take - 1).isHighSurrogate())
            --take;
        cursor.insertText(run.left(take).toString());
        run = run.mid(take);
    }
}

QString ReceiveTextEdit::ReceivedText() const { return TextBetween(0, document()->characterCount() - 1); }

QString ReceiveTextEdit::TextBetween(int from, int to) const
{
    QString text;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int blockStart = block.position();
        // Only a hard-break block gets a newline before it, and never the first block in the
        // range.
        if (blockStart > from && block.userState() != kSoftJoin)
            text += QLatin1Char('\n');
        const int begin = qMax(from, blockStart) - blockStart;
        // Clipped both to the range and to the block's own text, leaving out its separator.
        const int end = qMin(to, blockStart + block.length() - 1) - blockStart;
        if (end > begin)
            text += block.text().mid(begin, end - begin);
    }
    return text;
}

QMimeData* ReceiveTextEdit::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto* mime = new QMimeData;
    // Copying goes through TextBetween, so soft pieces paste back as one line.
    mime->setText(TextBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return mime;
}
