#include "patientsearch.h"

#include "app/error.h"
#include "db/studydb_p.h"

#include <QPromise>
#include <QSqlDriver>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <exception>
#include <vector>

namespace quillon {

namespace {

std::atomic<int> g_serial{0};

// One patient query at a time, on a thread of its own: the query of a window that has gone
// ends and closes its connection before the next one opens another, so that two threads never
// connect and disconnect through the ODBC driver manager at once.
QThreadPool &queryPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// Rows per fetch call, and the longest text a cell may hold (the archive's columns are far
// shorter; a longer value is reported, never cut).
constexpr SQLULEN kBlockRows = 256;
constexpr SQLLEN kMaxChars = 1024;

const QString kDoing = QStringLiteral("Searching patients");

const char16_t *utf16(const QString &text) { return reinterpret_cast<const char16_t *>(text.utf16()); }

// The driver's first diagnostic record, as the study connection reports its errors.
Error odbcError(SQLSMALLINT handleType, SQLHANDLE handle)
{
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    QString text;
    if (SQL_SUCCEEDED(SQLGetDiagRecW(handleType, handle, 1, state, &native, message, 1024, &length)))
        text = QString::fromUtf16(reinterpret_cast<const char16_t *>(message)).simplified();
    if (text.isEmpty())
        text = QStringLiteral("the ODBC driver reported an error without a description");
    return Error(native != 0 ? int(native) : -1, kDoing + QStringLiteral(": ") + text);
}

// One statement handle on the open connection, freed when done.
class OdbcStatement
{
public:
    explicit OdbcStatement(SQLHANDLE connection)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &m_handle)))
            throw odbcError(SQL_HANDLE_DBC, connection);
    }
    ~OdbcStatement() { SQLFreeHandle(SQL_HANDLE_STMT, m_handle); }
    OdbcStatement(const OdbcStatement &) = delete;
    OdbcStatement &operator=(const OdbcStatement &) = delete;

    SQLHANDLE handle() const { return m_handle; }
    void check(SQLRETURN rc) const
    {
        if (!SQL_SUCCEEDED(rc))
            throw odbcError(SQL_HANDLE_STMT, m_handle);
    }

private:
    SQLHANDLE m_handle = SQL_NULL_HSTMT;
};

// A bound text column: kBlockRows cells of kMaxChars UTF-16 units and their lengths in bytes.
struct TextColumn
{
    std::vector<SQLWCHAR> cells = std::vector<SQLWCHAR>(kBlockRows * (kMaxChars + 1));
    std::vector<SQLLEN> lengths = std::vector<SQLLEN>(kBlockRows);

    QString at(SQLULEN row) const
    {
        const SQLLEN bytes = lengths[row];
        if (bytes == SQL_NULL_DATA)
            return {};
        if (bytes == SQL_NO_TOTAL || bytes > SQLLEN(kMaxChars * sizeof(SQLWCHAR)))
            throw Error(-1, kDoing + QStringLiteral(": a patient's value is longer than %1 characters").arg(kMaxChars));
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(&cells[row * (kMaxChars + 1)]),
                                  bytes / qsizetype(sizeof(SQLWCHAR)));
    }
};

// Runs the statement and reads it a block of rows per call. QODBC fetches each cell on its own
// (SQLGetData), which for tens of thousands of rows costs several times what the server takes;
// bound column arrays make it one call per block. Every value stays a bound parameter.
int readPatients(const QSqlDatabase &db, const PatientPatterns &patterns, int keep,
                 const std::function<bool(QList<PatientMatch> &&)> &deliver)
{
    const QVariant connection = db.driver()->handle();
    if (!connection.isValid() || connection.metaType().sizeOf() != int(sizeof(SQLHANDLE)))
        throw Error(-1, kDoing + QStringLiteral(": the study connection is not an ODBC connection"));
    const auto [sql, values] = detail::patientQuery(patterns);
    // Everything bound to the statement is declared before it, so it outlives the handle: the
    // driver may touch bound buffers until the statement is freed, also after an early return.
    std::vector<SQLLEN> valueBytes(values.size());
    SQLULEN fetched = 0;
    std::vector<TextColumn> texts(5);
    std::vector<SQL_TIMESTAMP_STRUCT> births(kBlockRows);
    std::vector<SQLLEN> birthLengths(kBlockRows);
    OdbcStatement s(*static_cast<const SQLHANDLE *>(connection.constData()));
    const SQLHANDLE h = s.handle();

    s.check(SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(SQLULEN(detail::kQueryTimeoutSeconds)), SQL_IS_UINTEGER));
    s.check(SQLPrepareW(h, const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(utf16(sql))), SQL_NTS));
    for (int i = 0; i < values.size(); ++i) {
        valueBytes[i] = SQLLEN(values[i].size() * sizeof(SQLWCHAR));
        s.check(SQLBindParameter(h, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                 SQLULEN(qMax<qsizetype>(values[i].size(), 1)), 0,
                                 const_cast<char16_t *>(utf16(values[i])), valueBytes[i], &valueBytes[i]));
    }

    s.check(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0));
    s.check(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlockRows), 0));
    s.check(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
    s.check(SQLExecute(h));

    // Columns 1-4 and 6 are text, 5 the birth date.
    const SQLUSMALLINT textColumns[] = {1, 2, 3, 4, 6};
    for (int i = 0; i < 5; ++i)
        s.check(SQLBindCol(h, textColumns[i], SQL_C_WCHAR, texts[i].cells.data(),
                           SQLLEN((kMaxChars + 1) * sizeof(SQLWCHAR)), texts[i].lengths.data()));
    s.check(SQLBindCol(h, 5, SQL_C_TYPE_TIMESTAMP, births.data(), sizeof(SQL_TIMESTAMP_STRUCT), birthLengths.data()));

    int matches = 0;
    int batchSize = 64; // the first batch is one screen, so it shows while the rest is coming
    QList<PatientMatch> batch;
    bool reading = true;
    for (;;) {
        const SQLRETURN rc = SQLFetch(h);
        if (rc == SQL_NO_DATA)
            break;
        s.check(rc);
        if (!reading) {
            matches += int(fetched);
            if (!deliver({})) // nothing to take, but the receiver may have gone
                return matches;
            continue;
        }
        for (SQLULEN r = 0; r < fetched; ++r) {
            if (++matches > keep)
                continue;
            const SQL_TIMESTAMP_STRUCT &b = births[r];
            batch.append({texts[0].at(r), texts[1].at(r), texts[2].at(r), texts[3].at(r),
                          birthLengths[r] == SQL_NULL_DATA ? QDate() : QDate(b.year, b.month, b.day), texts[4].at(r)});
            if (batch.size() >= batchSize) {
                if (!deliver(std::exchange(batch, {})))
                    return matches;
                batchSize = 2048;
            }
        }
        if (matches >= keep && reading) {
            // Beyond the list only the count is wanted: the driver need not convert the cells.
            reading = false;
            s.check(SQLFreeStmt(h, SQL_UNBIND));
        }
    }
    if (!batch.isEmpty())
        deliver(std::move(batch));
    return matches;
}

} // namespace

int StreamPatients(const QString &connectionString, const PatientPatterns &patterns, int keep,
                   const std::function<bool(QList<PatientMatch> &&)> &deliver)
{
    // A connection belongs to the thread that opened it: this one lives only for the call.
    const QString name = QStringLiteral("quillon-patients-%1").arg(++g_serial);
    int matches = 0;
    std::exception_ptr failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        try {
            detail::openStudyConnection(db, connectionString);
            matches = readPatients(db, patterns, keep, deliver);
        } catch (...) {
            failure = std::current_exception();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (failure)
        std::rethrow_exception(failure);
    return matches;
}

QFuture<PatientBatch> QueryPatientsAsync(const QString &connectionString, const PatientPatterns &patterns, int keep)
{
    return QtConcurrent::run(
        &queryPool(),
        [](QPromise<PatientBatch> &promise, const QString &connection, const PatientPatterns &p, int limit) {
            try {
                const int matches = StreamPatients(connection, p, limit, [&promise](QList<PatientMatch> &&rows) {
                    if (promise.isCanceled())
                        return false;
                    if (!rows.isEmpty())
                        promise.addResult(PatientBatch{std::move(rows), -1});
                    return true;
                });
                promise.addResult(PatientBatch{{}, matches});
            } catch (...) {
                promise.setException(std::current_exception());
            }
        },
        connectionString, patterns, keep);
}

bool WaitForPatientQueries(int msecs)
{
    return queryPool().waitForDone(msecs);
}

} // namespace quillon
