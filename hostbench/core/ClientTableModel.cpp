/*
 * Keeps one Row per client the session reports joined, holding every cell's text, plus a hash from
 * client id to row index that each insertion and removal keeps equal to the rows' positions. A
 * join appends a row and starts the one-second timer, a leave erases its row and renumbers the
 * later ones, and a stop clears everything. Received data only sets a row's flag, while a send
 * updates its row at once. Refresh, driven by the timer, recomputes rows through UpdateRow and
 * reports the changed cells in ranges. Figures are always read from the server's slot through the
 * row's slot index.
 */
#include "ClientTableModel.h"

#include "DataFormat.h"

namespace {

// Indexed by Column, so this order must match the enum; headerData hands these out for horizontal
// display headers.
const QString kColumnTitles[ClientTableModel::kColumnCount] = {
    QStringLiteral("客户端"),   QStringLiteral("连接时间"), QStringLiteral("最后数据"),
    QStringLiteral("接收字节"), QStringLiteral("发送字节"), QStringLiteral("身份"),
};

}  // namespace

ClientTableModel::ClientTableModel(const ServerSession& session, QObject* parent)
    : QAbstractTableModel(parent), m_session(session)
{
    m_refresh.setInterval(kRefreshIntervalMs);
    connect(&m_refresh, &QTimer::timeout, this, &ClientTableModel::Refresh);
    connect(&session, &ServerSession::ClientJoined, this, &ClientTableModel::OnJoined);
    // Only marks the row, so a burst of blocks costs one update at the next Refresh rather than
    // one per block. Blocks from a client without a row are ignored.
    connect(&session, &ServerSession::ClientData, this, [this](const SessionClient& client) {
        const int row = m_rowOf.value(client.id, -1);
        if (row >= 0)
            m_rows[static_cast<size_t>(row)].received = true;
    });
    connect(&session, &ServerSession::ClientSent, this, [this](const SessionClient& client) {
        const int row = m_rowOf.value(client.id, -1);
        if (row < 0)
            return;
        // With ageOnly false the counters are read now, and the row's received mark is cleared
        // too.
        const Span changed = UpdateRow(row, false);
        if (changed.last >= changed.first)
            Q_EMIT dataChanged(index(row, changed.first), index(row, changed.last));
    });
    connect(&session, &ServerSession::ClientLeft, this, &ClientTableModel::OnLeft);
    connect(&session, &ServerSession::Stopped, this, &ClientTableModel::OnStopped);
}

void ClientTableModel::SetSilenceSeconds(int seconds)
{
    // Takes effect at once: Refresh measures every row against the new limit and reports the rows
    // whose silence flips.
    m_silenceSeconds = seconds;
    Refresh();
}

SessionClient::Id ClientTableModel::ClientAt(int row) const
{
    // An out-of-range row gives 0, the id a default Row holds.
    return row >= 0 && row < rowCount() ? m_rows[static_cast<size_t>(row)].id : 0;
}

int ClientTableModel::RowOf(SessionClient::Id id) const { return m_rowOf.value(id, -1); }

QString ClientTableModel::IdentityText(const QByteArray& firstBlock)
{
    Gbk::StreamDecoder decoder;
    QString text = decoder.Decode(firstBlock);
    // Line ends are cut before the check, because \r and \n are not printable and would otherwise
    // send every line-ended registration text to hex.
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    // A decoding error, or a text that was only line ends, also falls back to hex. Surrogates are
    // let through because neither half of a pair is printable on its own.
    bool printable = !decoder.HasError() && !text.isEmpty();
    for (const QChar c : std::as_const(text)) {
        if (!c.isPrint() && !c.isSurrogate()) {
            printable = false;
            break;
        }
    }
    // FormatHex leaves a trailing space, which is trimmed here: bytes 01 AB give "01 AB".
    return printable ? text : DataFormat::FormatHex(firstBlock).trimmed();
}

int ClientTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ClientTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant ClientTableModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes of other models, out-of-range cells and child indexes, so the vector access
    // below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: return row.texts[column];
    case Qt::ToolTipRole:
        if (column == kColumnLastData && row.silent)
            return QStringLiteral("超过%1秒未收到数据").arg(m_silenceSeconds);
        if (column == kColumnIdentity && !row.texts[column].isEmpty())
            return row.texts[column];
        return QVariant();
    case kSilentRole: return column == kColumnLastData ? QVariant(row.silent) : QVariant();
    default: return QVariant();
    }
}

QVariant ClientTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumnCount)
        return kColumnTitles[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ClientTableModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void ClientTableModel::Age(const ClientSlot& figures, const QDateTime& now, QString* text, bool* silent) const
{
    // A client that never sent is aged from its join time. With a 180 s limit, a client that
    // joined 200 s ago with no data shows the no-data text but counts as silent. A clock earlier
    // than the stored time counts as 0.
    const QDateTime heard = figures.lastData.isValid() ? figures.lastData : figures.connectedSince;
    const qint64 silence = qMax<qint64>(0, heard.secsTo(now));
    *text = figures.lastData.isValid() ? QString::number(silence) + QStringLiteral(" 秒前") : QStringLiteral("无数据");
    *silent = silence > m_silenceSeconds;
}

void ClientTableModel::OnJoined(const SessionClient& client)
{
    // Only the identity column is left empty here; UpdateRow fills it once the slot holds a first
    // block.
    const ClientSlot& figures = m_session.Server().Slot(client.slot);
    Row row;
    row.id = client.id;
    row.slot = client.slot;
    row.texts[kColumnClient] = client.identity;
    row.texts[kColumnSince] = figures.connectedSince.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    Age(figures, m_session.Now(), &row.texts[kColumnLastData], &row.silent);
    row.texts[kColumnReceived] = QString::number(figures.bytesReceived);
    row.texts[kColumnSent] = QString::number(figures.bytesSent);
    // The appended row's index is the old count, which keeps the rows in join order.
    const int at = rowCount();
    beginInsertRows(QModelIndex(), at, at);
    m_rows.push_back(std::move(row));
    m_rowOf.insert(client.id, at);
    endInsertRows();
    // The timer runs only while rows exist; OnLeft stops it when the last row goes.
    if (!m_refresh.isActive())
        m_refresh.start();
}

void ClientTableModel::OnLeft(const SessionClient& client, ServerSession::LeaveReason reason)
{
    // A stop takes every row at once (OnStopped).
    if (reason == ServerSession::LeaveReason::ServerStopped)
        return;
    const int row = m_rowOf.value(client.id, -1);
    // A client the table never listed is ignored.
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    m_rowOf.remove(client.id);
    // Every later row moved up by one: removing row 1 of 4 maps the ids of former rows 2 and 3 to
    // 1 and 2.
    for (size_t later = static_cast<size_t>(row); later < m_rows.size(); ++later)
        m_rowOf[m_rows[later].id] = static_cast<int>(later);
    endRemoveRows();
    if (m_rows.empty())
        m_refresh.stop();
}

void ClientTableModel::OnStopped()
{
    // Stopped even when no rows are left, and a single reset replaces one removal per row.
    m_refresh.stop();
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    m_rowOf.clear();
    endResetModel();
}

void ClientTableModel::Refresh()
{
    // Neighbouring rows whose same cells changed (the ages, every second) are reported as one
    // range: a view lays its columns out again once per report, not once per cell.
    int runStart = -1;
    Span runSpan;
    auto report = [&](int end) {
        if (runStart >= 0)
            Q_EMIT dataChanged(index(runStart, runSpan.first), index(end - 1, runSpan.last));
        runStart = -1;
    };
    // Example: rows 0 and 1 change only column 2, and row 2 changes columns 2-3. The first report
    // covers rows 0-1, columns 2-2, and row 2 is reported alone at the end.
    for (int row = 0; row < rowCount(); ++row) {
        // Rows marked received get a full update; the others get age and silence only.
        const Span changed = UpdateRow(row, !m_rows[static_cast<size_t>(row)].received);
        // An unchanged row closes any open run before it.
        if (changed.last < changed.first) {
            report(row);
            continue;
        }
        // A different span closes the open run, and this row starts a new one.
        if (runStart >= 0 && (changed.first != runSpan.first || changed.last != runSpan.last))
            report(row);
        if (runStart < 0) {
            runStart = row;
            runSpan = changed;
        }
    }
    // Flushes the run that reaches the last row.
    report(rowCount());
}

ClientTableModel::Span ClientTableModel::UpdateRow(int at, bool ageOnly)
{
    Row& row = m_rows[static_cast<size_t>(at)];
    const ClientSlot& figures = m_session.Server().Slot(row.slot);
    // Starts empty; each changed cell widens the span.
    int first = kColumnCount;
    int last = -1;
    auto set = [&](int column, const QString& text) {
        // Unchanged text does not widen the span, which keeps an idle table from emitting.
        if (row.texts[column] == text)
            return;
        row.texts[column] = text;
        first = qMin(first, column);
        last = qMax(last, column);
    };
    QString age;
    bool silent = false;
    Age(figures, m_session.Now(), &age, &silent);
    set(kColumnLastData, age);
    // A flip is reported even when the text stays the same (a client that never sent keeps its
    // text but turns silent), because kSilentRole and the tooltip depend on it.
    if (row.silent != silent) {
        row.silent = silent;
        first = qMin<int>(first, kColumnLastData);
        last = qMax<int>(last, kColumnLastData);
    }
    if (!ageOnly) {
        // The mark is cleared before the counters are read.
        row.received = false;
        set(kColumnReceived, QString::number(figures.bytesReceived));
        set(kColumnSent, QString::number(figures.bytesSent));
        // The first block never changes once kept: its text is made once.
        if (row.texts[kColumnIdentity].isEmpty() && !figures.firstBlock.isEmpty())
            set(kColumnIdentity, IdentityText(figures.firstBlock));
    }
    // last < first means nothing changed, and callers then report nothing.
    return Span{first, last};
}
