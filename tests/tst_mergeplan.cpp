// The merge rules of sync as a table, without git: three versions of a
// record (base, this machine's, the other side's) and the action taken.
#include "sync/MergePlan.h"

#include <QtTest>

using Sync::Fingerprint;
using Sync::MergeAction;
using Sync::Versions;

// Registering both types as metatypes lets addColumn and QFETCH carry them through the data table.
Q_DECLARE_METATYPE(Sync::Versions)
Q_DECLARE_METATYPE(Sync::MergeAction)

class TestMergePlan : public QObject {
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
    void planInIdentifierOrder();
};

void TestMergePlan::decide_data()
{
    QTest::addColumn<Versions>("versions");
    QTest::addColumn<MergeAction>("expected");
    // The default-constructed fingerprint stands for a record that is missing in that version, as
    // the row names show.
    const Fingerprint none, a(QByteArrayLiteral("a")), b(QByteArrayLiteral("b")), c(QByteArrayLiteral("c"));
    const auto merge = [](Fingerprint base, Fingerprint ours, Fingerprint theirs) {
        // The two trailing false values mark a three-way row, and only join sets the fourth field.
        return Versions{std::move(base), std::move(ours), std::move(theirs), false, false};
    };
    const auto join = [](Fingerprint ours, Fingerprint theirs, bool oursIsOld = false) {
        // A join row has no base at all. oursIsOld is true only in the last row, where it turns a
        // differing pair from Conflict into TakeTheirs.
        return Versions{std::nullopt, std::move(ours), std::move(theirs), true, oursIsOld};
    };
    QTest::newRow("unchanged") << merge(a, a, a) << MergeAction::Nothing;
    QTest::newRow("added there") << merge(none, none, a) << MergeAction::TakeTheirs;
    // Every row whose change is on this side only gives Nothing, because the local copy already
    // holds it.
    QTest::newRow("added here") << merge(none, a, none) << MergeAction::Nothing;
    QTest::newRow("edited there") << merge(a, a, b) << MergeAction::TakeTheirs;
    QTest::newRow("edited here") << merge(a, b, a) << MergeAction::Nothing;
    QTest::newRow("deleted there") << merge(a, a, none) << MergeAction::DeleteOurs;
    QTest::newRow("deleted here") << merge(a, none, a) << MergeAction::Nothing;
    QTest::newRow("edited alike on both") << merge(a, b, b) << MergeAction::Nothing;
    // When both sides changed to different fingerprints, neither side wins.
    QTest::newRow("edited differently on both") << merge(a, b, c) << MergeAction::Conflict;
    QTest::newRow("added differently on both") << merge(none, b, c) << MergeAction::Conflict;
    QTest::newRow("deleted on both") << merge(a, none, none) << MergeAction::Nothing;
    // An edit on either side outweighs a deletion on the other, in both directions.
    QTest::newRow("edit there beats deletion here") << merge(a, none, b) << MergeAction::TakeTheirs;
    QTest::newRow("edit here beats deletion there") << merge(a, b, none) << MergeAction::Nothing;
    QTest::newRow("join: equal") << join(a, a) << MergeAction::Nothing;
    QTest::newRow("join: only there") << join(none, a) << MergeAction::TakeTheirs;
    QTest::newRow("join: only here") << join(a, none) << MergeAction::Nothing;
    QTest::newRow("join: different") << join(a, b) << MergeAction::Conflict;
    QTest::newRow("join: ours an older synced version") << join(a, b, true) << MergeAction::TakeTheirs;
}

void TestMergePlan::decide()
{
    QFETCH(Versions, versions);
    QFETCH(MergeAction, expected);
    // Each row runs Decide once on its Versions alone, with no other record involved.
    QCOMPARE(Sync::Decide(versions), expected);
}

// Records that need nothing are left out; the rest come in identifier order.
void TestMergePlan::planInIdentifierOrder()
{
    const Fingerprint a(QByteArrayLiteral("a")), b(QByteArrayLiteral("b"));
    std::map<QString, Versions> records;
    // Traced: c is edited there (TakeTheirs); a is edited here and deleted there (Nothing, so
    // dropped); b is deleted there (DeleteOurs). They are inserted as c, a, b but expected as b,
    // c.
    records[QStringLiteral("c")] = {a, a, b};
    records[QStringLiteral("a")] = {a, b, std::nullopt};
    records[QStringLiteral("b")] = {a, a, std::nullopt};
    const QList<Sync::PlannedRecord> plan = Sync::Plan(records);
    // Of the three records, only the one decided Nothing is dropped, so two remain.
    QCOMPARE(plan.size(), 2);
    QCOMPARE(plan[0].id, QStringLiteral("b"));
    QCOMPARE(plan[0].action, MergeAction::DeleteOurs);
    QCOMPARE(plan[1].id, QStringLiteral("c"));
    QCOMPARE(plan[1].action, MergeAction::TakeTheirs);
}

// The tests run under a QCoreApplication, with no widgets.
QTEST_GUILESS_MAIN(TestMergePlan)
#include "tst_mergeplan.moc"
