#include "PortListing.h"

QList<PortReport> ListPorts(const QStringList& paths, const ISystemFacts& facts,
                            const std::function<QString(int portNumber, const QString& path)>& tryOpen)
{
    QList<PortReport> reports;
    for (int n = 1; n <= paths.size(); ++n) {
        const QString path = paths.at(n - 1);
        PortDiagnosis d = DiagnosePort(n, path, facts);
        QString error;
        if (d.verdict != PortVerdict::NotPresent) {
            // A port that opens is usable, even with another process holding it open without
            // exclusivity; that one is named.
            error = tryOpen(n, path);
            if (error.isEmpty()) {
                // It opens; a holder seen makes it busy all the same: not for this program alone.
                d.shared = d.verdict == PortVerdict::Busy;
                if (d.verdict != PortVerdict::Busy && d.verdict != PortVerdict::ModemManager)
                    d.verdict = PortVerdict::Ok;
            }
        }
        PortReport report;
        report.portNumber = n;
        report.path = path;
        report.verdict = d.VerdictWord();
        if (!error.isEmpty() && d.verdict == PortVerdict::Ok)
            report.verdict = QStringLiteral("error");
        report.adapter = d.adapter;
        QStringList why;
        if (!error.isEmpty())
            why << error;
        if (d.verdict != PortVerdict::NotPresent && d.verdict != PortVerdict::Ok)
            why << PortAdvice(d, AdviceLanguage::English);
        report.why = why.join(QStringLiteral("; "));
        reports << report;
    }
    return reports;
}
