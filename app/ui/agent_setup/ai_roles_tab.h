#pragma once

#include "services/agent_setup/ai_links.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <tuple>

class AiDropDown;
class AiExpansion;
class AiSegments;
class AiSettingsState;
class AiToneLabel;
class QCheckBox;
class QGridLayout;
class QLineEdit;
class QVBoxLayout;

// The tab "Кто что делает": the engine of development, of prototypes and designs, of design images and
// of the platform's AI work, each with the state of the connections it needs, the usage widget's
// settings and, for platform administrators, the AI table.
class AiRolesTab : public QWidget {
    Q_OBJECT
public:
    AiRolesTab(AiSettingsState &state, std::function<void(AiLink)> goTo, QWidget *parent = nullptr);

    void refresh();

    AiDropDown *codingEngine() const { return _coding; }
    AiSegments *mockupEngine() const { return _mockup; }
    AiSegments *imageEngine() const { return _image; }
    AiSegments *docsEngine() const { return _docs; }
    QLineEdit *agentCli() const { return _cli; }
    QWidget *cliBox() const { return _cliBox; }
    QCheckBox *autoContinue() const { return _autoContinue; }
    AiExpansion *aiTable() const { return _table; }
    // The links whose status boxes stand under each choice: development, prototypes, images.
    QList<AiLink> codingLinks() const { return _codingLinks; }
    QList<AiLink> mockupLinks() const { return _mockupLinks; }
    QList<AiLink> imageLinks() const { return _imageLinks; }
    QString codingText() const;
    QString mockupText() const;
    QString imageText() const;
    QString docsText() const;
    // The two boxes of a row of the AI table: "Модель Trelk" and "Агент на этом компьютере".
    QPair<QCheckBox *, QCheckBox *> tableRow(const QString &key) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildCodingRole(QVBoxLayout *column);
    void buildCliBox(QVBoxLayout *column);
    void buildEngineRoles(QVBoxLayout *column);
    void buildUsage(QVBoxLayout *column);
    QWidget *hints(QVBoxLayout *column);
    void setHints(QWidget *box, const QList<AiLink> &links, QString &key);
    void buildTable();
    void fitTable();
    void refreshTable();
    void setTableRow(const QString &key, bool local);

    AiSettingsState &_state;
    std::function<void(AiLink)> _goTo;
    AiDropDown *_coding;
    AiToneLabel *_codingText;
    QWidget *_codingHints;
    QString _codingKey;
    QWidget *_cliBox;
    QLineEdit *_cli;
    AiSegments *_mockup;
    AiToneLabel *_mockupText;
    QWidget *_mockupHints;
    QString _mockupKey;
    AiSegments *_image;
    AiToneLabel *_imageText;
    QWidget *_imageHints;
    QString _imageKey;
    AiSegments *_docs;
    AiToneLabel *_docsText;
    QCheckBox *_autoContinue;
    QWidget *_tableGap;
    AiExpansion *_table = nullptr;
    QGridLayout *_grid = nullptr;
    QVBoxLayout *_column;
    QList<AiLink> _codingLinks;
    QList<AiLink> _mockupLinks;
    QList<AiLink> _imageLinks;
    QList<std::tuple<QString, QCheckBox *, QCheckBox *>> _tableRows;
};
