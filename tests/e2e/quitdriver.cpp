// Loaded into the real program (QT_QPA_GENERIC_PLUGINS=quillonquit) by test_quit: drives its
// windows as an operator would and closes the main window while a study search or the move of
// a study is under way. QUILLON_QUIT_WHEN says when: "query" right after Search, "move" right
// after a study of the result list was opened. Every message box is answered (Yes where there
// is one) and reported on stdout, as is the moment of the close request.
#include <QAbstractItemModel>
#include <QApplication>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

QWidget *topLevel(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    return nullptr;
}

void say(const QString &line)
{
    std::printf("DRIVE %s\n", qPrintable(line));
    std::fflush(stdout);
}

class QuitDriver : public QObject
{
public:
    explicit QuitDriver(QString when) : m_when(std::move(when))
    {
        connect(&m_tick, &QTimer::timeout, this, &QuitDriver::step);
        m_tick.start(50);
    }

private:
    void step()
    {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            say(QStringLiteral("box: ") + box->text().simplified());
            QAbstractButton *answer = box->button(QMessageBox::Yes);
            if (!answer)
                answer = box->buttons().value(0);
            if (answer)
                answer->click();
            return;
        }
        QWidget *main = topLevel("frmMain");
        auto *search = main ? main->findChild<QWidget *>(QStringLiteral("frmSearch")) : nullptr;
        if (!search || !search->isVisible())
            return;
        auto *button = search->findChild<QPushButton *>(QStringLiteral("cmdSearch"));
        auto *grid = search->findChild<QTableView *>(QStringLiteral("grid1"));
        switch (m_stage) {
        case 0:
            search->findChild<QLineEdit *>(QStringLiteral("txtPatID"))->setText(QStringLiteral("QL-1001"));
            QTest::mouseClick(button, Qt::LeftButton);
            m_stage = 1;
            if (m_when == QLatin1String("query"))
                quit(main, QStringLiteral("mid-query"));
            break;
        case 1:
            if (grid->model()->rowCount() == 0)
                break;
            grid->setFocus();
            grid->setCurrentIndex(grid->model()->index(0, 1));
            QTest::keyClick(grid, Qt::Key_Return);
            m_stage = 2;
            if (main->findChild<QWidget *>(QStringLiteral("frmOriginal")))
                quit(main, QStringLiteral("mid-move"));
            break;
        default:
            break;
        }
    }

    void quit(QWidget *main, const QString &when)
    {
        say(QStringLiteral("closing ") + when);
        m_tick.stop();
        // Boxes the close request raises are answered from the tick.
        m_tick.start(50);
        m_stage = 3;
        main->close();
    }

    QString m_when;
    QTimer m_tick;
    int m_stage = 0;
};

class QuitDriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "quitdriver.json")
public:
    QObject *create(const QString &key, const QString &) override
    {
        if (key.compare(QLatin1String("quillonquit"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new QuitDriver(qEnvironmentVariable("QUILLON_QUIT_WHEN"));
    }
};

} // namespace

#include "quitdriver.moc"
