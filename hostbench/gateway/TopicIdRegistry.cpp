/*
 * Tracks which numbers are handed out for each base id. Acquire takes the lowest freed number, or
 * else the next one; Release returns a number and trims next from the top; InUse checks both.
 * Split and Numbered convert between an id and its base and number. The constructor marks number 1
 * of each reserved id as in use, so Acquire starts such a base at 2, and Release refuses to free
 * it.
 */
#include "TopicIdRegistry.h"

namespace {

// The gateway's own topics live under <prefix>/gateway/.
const QString kReservedIds[] = {QStringLiteral("gateway")};

}  // namespace

TopicIdRegistry::TopicIdRegistry()
{
    for (const QString& id : kReservedIds) {
        Base& base = m_bases[id];
        // next 2 and inUse 1 make the entry look like a base whose bare id is taken. Release
        // returns early for the reserved id itself, so inUse for it never drops to zero and the
        // entry is never erased.
        base.next = 2;
        base.inUse = 1;
    }
}

QString TopicIdRegistry::Acquire(const QString& base)
{
    Base& entry = m_bases[base];
    int number = 0;
    if (!entry.freed.empty()) {
        number = *entry.freed.begin();
        entry.freed.erase(entry.freed.begin());
    } else {
        number = entry.next++;
    }
    ++entry.inUse;
    ++m_count;
    return Numbered(base, number);
}

void TopicIdRegistry::Release(const QString& id)
{
    const auto [base, number] = Split(id);
    if (number == 0)
        return;
    auto it = m_bases.find(base);
    // A number at or past next, or already in freed, is not handed out. Skipping it keeps inUse
    // and m_count right when the same id is released twice.
    if (it == m_bases.end() || number >= it->next || it->freed.count(number) != 0)
        return;
    for (const QString& reserved : kReservedIds) {
        if (id == reserved)
            return;
    }
    Base& entry = *it;
    --m_count;
    if (--entry.inUse == 0) {
        m_bases.erase(it);
        return;
    }
    if (number == entry.next - 1) {
        // Shrink from the top so freed holds only numbers below the highest one in use.
        --entry.next;
        while (!entry.freed.empty() && *entry.freed.rbegin() == entry.next - 1) {
            entry.freed.erase(std::prev(entry.freed.end()));
            --entry.next;
        }
    } else {
        entry.freed.insert(number);
    }
}

bool TopicIdRegistry::InUse(const QString& id) const
{
    const auto [base, number] = Split(id);
    if (number == 0)
        return false;
    const auto it = m_bases.constFind(base);
    return it != m_bases.constEnd() && number < it->next && it->freed.count(number) == 0;
}

QString TopicIdRegistry::Numbered(const QString& base, int number)
{
    return number == 1 ? base : base + kSuffixMark + QString::number(number);
}

std::pair<QString, int> TopicIdRegistry::Split(const QString& id)
{
    const qsizetype mark = id.lastIndexOf(kSuffixMark);
    if (mark < 0)
        return {id, 1};
    bool ok = false;
    const int number = id.mid(mark + 1).toInt(&ok);
    // "~2" and up only, written without leading zeros or sign, as Numbered writes them.
    if (!ok || number < 2 || id.mid(mark + 1) != QString::number(number))
        return {QString(), 0};
    return {id.left(mark), number};
}
