#pragma once

#include "app/programexit.h"
#include "app/studyworkspace.h"
#include "testservices.h"

#include <QStringList>

#include <functional>

class QWidget;

namespace quillon::test {

// Records the end of the program instead of ending the test.
class RecordingExit final : public ProgramExit
{
public:
    void EndNow() override { ++ended; }
    int ended = 0;
};

// Stands in for the study search and study windows, which live elsewhere: records what the
// main window asks of them and answers as the test sets it up.
class FakeWorkspace final : public StudyWorkspace
{
public:
    void showStudySearch() override { record("showStudySearch", onShowStudySearch); }
    void unloadStudySearch() override { calls << "unloadStudySearch"; }
    QStringList unsentWindows() const override { return unsent; }
    void refreshImageMenu() override { record("refreshImageMenu", onRefreshImageMenu); }
    bool prepareImageKeys() override
    {
        record("prepareImageKeys", onPrepareImageKeys);
        return studyWindowFocused;
    }
    void cutImages() override { calls << "cutImages"; }
    void pasteImages() override { calls << "pasteImages"; }
    void removeSelectedImages() override { calls << "removeSelectedImages"; }
    void arrangeActiveViewer() override { calls << "arrangeActiveViewer"; }
    void openNewStudyWindow() override { calls << "openNewStudyWindow"; }
    void autoAlign() override { calls << "autoAlign"; }
    bool sendInProgress() const override { return sending; }
    void sendStudyTo(const NodeRecord &node, std::function<void(bool)> done) override
    {
        calls << "sendStudyTo";
        sentTo.append(node);
        done(send ? send(node) : true);
    }

    QStringList calls;
    QList<NodeRecord> sentTo;
    QStringList unsent;
    bool sending = false;
    std::function<void()> onShowStudySearch;
    std::function<void()> onRefreshImageMenu;
    std::function<void()> onPrepareImageKeys;
    bool studyWindowFocused = true;
    std::function<bool(const NodeRecord &)> send;

private:
    void record(const char *call, const std::function<void()> &hook)
    {
        calls << QLatin1String(call);
        if (hook)
            hook();
    }
};

// Builds language.mdb in the test's program folder from an SQL fixture under tests/ui/data.
void buildLabelDatabase(const TestApp &app, const QString &sqlFixture);
// Copies a fixture from tests/ui/data to the program folder as Settings.ini.
void installSettings(const TestApp &app, const QString &fixture);

// Runs `fn` on the next modal window once it is up (inside its own event loop).
void whenModal(std::function<void(QWidget *)> fn);

} // namespace quillon::test
