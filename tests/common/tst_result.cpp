// The failure report: a failure reaches the caller with its kind and text, and a result with
// kinds of its own cannot fail without naming one.
#include "Result.h"

#include <QTest>

#include <type_traits>

namespace {

// The two failure kinds Open reports, one for each failing step, which the data rows pair with
// their texts.
enum class OpenFailure { Busy, Missing };

// Whether R can be made a failure from a text alone.
template <typename R, typename = void>
struct FailsFromTextAlone : std::false_type {
};
// Chosen only when R::Failure can be called with a QString alone; otherwise std::void_t makes the
// expression a substitution failure and the primary template's false applies.
template <typename R>
struct FailsFromTextAlone<R, std::void_t<decltype(R::Failure(QString()))>> : std::true_type {
};

// Together with the next assertion: a Result with no kinds of its own fails from a text alone,
// while Result<OpenFailure> must not compile a text-only Failure, so the kind cannot be left out.
static_assert(FailsFromTextAlone<Result<>>::value);
static_assert(!FailsFromTextAlone<Result<OpenFailure>>::value, "a failure with kinds names its kind");

// Steps 0 and 1 fail with Busy and Missing; every other step, such as the 2 in
// successAndPlainFailure, succeeds.
Result<OpenFailure> Open(int step)
{
    switch (step) {
    case 0: return Result<OpenFailure>::Failure(OpenFailure::Busy, QStringLiteral("端口被占用"));
    case 1: return Result<OpenFailure>::Failure(OpenFailure::Missing, QStringLiteral("no such device"));
    default: return Result<OpenFailure>::Success();
    }
}

}  // namespace

// Needed so OpenFailure can be a QTest data column and be read back by QFETCH.
Q_DECLARE_METATYPE(OpenFailure)

class TestResult : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failureReachesTheCaller_data();
    void failureReachesTheCaller();
    void successAndPlainFailure();
};

void TestResult::failureReachesTheCaller_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<OpenFailure>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("first kind") << 0 << OpenFailure::Busy << QStringLiteral("端口被占用");
    QTest::newRow("second kind") << 1 << OpenFailure::Missing << QStringLiteral("no such device");
}

void TestResult::failureReachesTheCaller()
{
    QFETCH(int, step);
    QFETCH(OpenFailure, kind);
    QFETCH(QString, text);
    const Result<OpenFailure> returned = Open(step);
    const Result<OpenFailure> copy = returned;
    // The initializer list holds both the returned value and its copy, so copying must keep the
    // kind and the text.
    for (const Result<OpenFailure>& r : {returned, copy}) {
        QVERIFY(!r.ok());
        QVERIFY(!r);
        QCOMPARE(r.kind(), kind);
        QCOMPARE(r.error(), text);
    }
}

void TestResult::successAndPlainFailure()
{
    const Result<OpenFailure> opened = Open(2);
    QVERIFY(opened.ok());
    QVERIFY(static_cast<bool>(opened));
    // A success carries no error text.
    QVERIFY(opened.error().isEmpty());

    const Result<> failed = Result<>::Failure(QStringLiteral("disk full"));
    QVERIFY(!failed);
    // A Result with no kinds of its own reports PlainFailure::Failed as its kind.
    QCOMPARE(failed.kind(), PlainFailure::Failed);
    QCOMPARE(failed.error(), QStringLiteral("disk full"));
}

QTEST_GUILESS_MAIN(TestResult)
#include "tst_result.moc"
