#pragma once
// How a library call reports a failure: success, or a failure made of a kind the caller can
// act on and a text for the user. A call that gives a value or nothing, with nothing to say
// about why (an encoder, a parser), returns std::optional instead.
//
//     Result<> Save();                                      // one way to fail, a text
//     enum class ImportFailure { Invalid, OpenFailed };
//     Result<ImportFailure> Import();                       // the caller tells the kinds apart
//
//     const Result<> saved = file.Save();
//     if (!saved)
//         Show(saved.error());
#include <QString>
#include <QtGlobal>

#include <type_traits>

// The kind of every failure of a call whose callers act the same on any failure; the text
// says what went wrong.
enum class PlainFailure { Failed };

template <typename Kind = PlainFailure>
class [[nodiscard]] Result {
    static_assert(std::is_enum_v<Kind>, "a failure kind is an enumeration");

public:
    static Result Success() { return Result(); }
    // A plain failure. A result with kinds of its own has no such factory: its failures
    // name their kind.
    template <typename K = Kind, typename = std::enable_if_t<std::is_same_v<K, PlainFailure>>>
    static Result Failure(const QString& text)
    {
        return Result(PlainFailure::Failed, text);
    }
    // text may stay empty where every caller words that kind of failure itself.
    static Result Failure(Kind kind, const QString& text = QString()) { return Result(kind, text); }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    // Why it failed, for the user; empty on success.
    const QString& error() const { return m_error; }
    // The kind of the failure; asked only of a failure.
    Kind kind() const
    {
        Q_ASSERT(!m_ok);
        return m_kind;
    }

private:
    Result() = default;
    Result(Kind kind, const QString& text) : m_ok(false), m_kind(kind), m_error(text) {}

    bool m_ok = true;
    Kind m_kind{};
    QString m_error;
};
