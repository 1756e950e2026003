#pragma once

#include "core/json.h"

#include <QFrame>

class ArtifactsScreenState;
class QVBoxLayout;

// One version of the artifacts screen: what it is, its local run, build report, actions, document
// snapshot, side-by-side stand, tag build and files by kind. Built anew from the record on every change.
class VersionCard : public QFrame {
    Q_OBJECT
public:
    VersionCard(ArtifactsScreenState *state, Json version, QWidget *parent = nullptr);

private:
    void _addLocalRun(QVBoxLayout *column);
    void _addReport(QVBoxLayout *column);
    void _addActions(QVBoxLayout *column);
    void _addDocs(QVBoxLayout *column);
    void _addPreview(QVBoxLayout *column);
    void _addBuild(QVBoxLayout *column);
    void _addFiles(QVBoxLayout *column);
    // A section that opens and closes under `key`; its body is added only while open.
    QVBoxLayout *_section(QVBoxLayout *column, const QString &key, const QString &title, const QString &subtitle);

    ArtifactsScreenState *_state;
    Json _version;
    QString _id;
    QString _label;
};
