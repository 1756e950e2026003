#pragma once

#include <QObject>
#include <QString>

class ProjectScreenState;

// Navigation handed to the sections: each call selects a tab, and some then ask the section built for
// it, after the frame, to show one thing. A section connects to the signals it answers as it does to
// ProjectScreenEvents'.
class ProjectScreenNavigation : public QObject {
    Q_OBJECT
public:
    explicit ProjectScreenNavigation(ProjectScreenState &owner);

    void openInterview();
    void openTasks();
    void openFiles();
    void openCoding(bool start = false);
    void openMockup(const QString &componentId = {});
    void openMockupVersion(const QString &mockupId);
    void openDesigns();
    void openDesign(const QString &componentId);
    void makeDesign(const QString &componentId, const QString &mockupId);
    void openDocuments();
    void openPrep();
    void openLocal();
    void openInfra();

Q_SIGNALS:
    void folderSyncRequested();
    void codingAutoStartRequested();
    // "documents" or "prep".
    void wizardBlockRequested(const QString &block);
    void expressDesignStepRequested();
    void localRunRequested();
    void mockupComponentRequested(const QString &componentId);
    void mockupRequested(const QString &mockupId);
    void designComponentRequested(const QString &componentId);
    void designFromPrototypeRequested(const QString &componentId, const QString &mockupId);

private:
    ProjectScreenState &_owner;
};
