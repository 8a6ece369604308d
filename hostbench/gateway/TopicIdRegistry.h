#pragma once
// Hands out topic ids that are unique among the devices connected at one time. The first device
// with a base id gets it as it is; while it stays, the next ones get "<id>~2", "<id>~3", ...
// (the lowest number free at that moment). Release frees an id for the next device. Base ids
// never contain "~" (TopicId percent-encodes it), so a numbered id never equals a base id.
//
// Reserved ids are never handed out as they are: "gateway" names the gateway's own topics, so
// a device whose registration reads "gateway" gets "gateway~2".
#include <QHash>
#include <QString>
#include <set>

class TopicIdRegistry {
public:
    static constexpr QLatin1Char kSuffixMark{'~'};

    TopicIdRegistry();

    // A unique id for a device whose registration gives base.
    QString Acquire(const QString& base);
    // Frees an id handed out by Acquire; an unknown id is ignored.
    void Release(const QString& id);
    bool InUse(const QString& id) const;
    // Ids currently handed out (reserved ones not counted).
    int Count() const { return m_count; }

private:
    // Numbers in use for one base: 1 stands for the bare base. next is one past the highest
    // number ever handed out while the base stayed in use; freed numbers below it wait in
    // freed, lowest first.
    struct Base {
        int next = 1;
        std::set<int> freed;
        int inUse = 0;
    };
    static QString Numbered(const QString& base, int number);
    // The base and number of an id, or number 0 when it is not of the registry's form.
    static std::pair<QString, int> Split(const QString& id);

    QHash<QString, Base> m_bases;
    int m_count = 0;
};
