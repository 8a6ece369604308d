#pragma once
// The window's client list as a table model over a ServerSession: one row per connected client,
// in the order they joined, with its address, join time, last data age, bytes received and sent
// and its identity (the text, or hex, of its first block: a DTU's registration packet).
//
// A row changes only when its client's figures change. Received blocks only mark their row;
// the once-a-second refresh brings marked rows up to date and otherwise touches just the age
// cells whose text or silence changes (a client that never sent keeps "无数据"), so an idle
// table emits nothing; neighbouring rows with the same changed cells are one dataChanged. A
// send updates its row at once. Every cell's text is made when it changes and kept, so
// painting reads stored texts.
#include "ServerSession.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QTimer>
#include <vector>

class ClientTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        kColumnClient,
        kColumnSince,
        kColumnLastData,
        kColumnReceived,
        kColumnSent,
        kColumnIdentity,
        kColumnCount
    };
    // On the last-data column: whether the client has been silent for longer than the silence
    // limit (the window shows the age in red).
    static constexpr int kSilentRole = Qt::UserRole + 1;
    // A client silent for longer than this, in seconds, is marked silent.
    static constexpr int kDefaultSilenceSeconds = 180;
    static constexpr int kRefreshIntervalMs = 1000;

    explicit ClientTableModel(const ServerSession& session, QObject* parent = nullptr);

    void SetSilenceSeconds(int seconds);
    int SilenceSeconds() const { return m_silenceSeconds; }
    // Brings every row up to date now (done once a second while there are rows).
    void Refresh();
    // The client of a row, and the row of a client (-1 when it is not listed).
    SessionClient::Id ClientAt(int row) const;
    int RowOf(SessionClient::Id id) const;

    // The identity column's text for a client's first bytes: the GBK text when every character
    // is printable (a trailing line end aside), else the bytes in hex.
    static QString IdentityText(const QByteArray& firstBlock);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        SessionClient::Id id = 0;
        int slot = -1;
        QString texts[kColumnCount];
        bool silent = false;
        // Blocks arrived since the row was last brought up to date.
        bool received = false;
    };

    void OnJoined(const SessionClient& client);
    void OnLeft(const SessionClient& client, ServerSession::LeaveReason reason);
    void OnStopped();
    // Columns first to last of a row; empty when last < first.
    struct Span {
        int first = kColumnCount;
        int last = -1;
    };
    // Makes the row's texts from its client's figures and returns the columns that changed;
    // with ageOnly only the age and silence.
    Span UpdateRow(int at, bool ageOnly);
    // The age text and silence of a client's figures now.
    void Age(const ClientSlot& figures, const QDateTime& now, QString* text, bool* silent) const;

    const ServerSession& m_session;
    std::vector<Row> m_rows;
    QHash<SessionClient::Id, int> m_rowOf;
    QTimer m_refresh;
    int m_silenceSeconds = kDefaultSilenceSeconds;
};
