#pragma once

#include "core/json.h"

#include <QObject>

#include <functional>
#include <map>

class FakePlatform;
struct FakeRequest;
struct FakeReply;

// Each demo project's prototypes and designs: per component two versions of a prototype document with
// screens linked to each other (to view, edit, map, pin and export), a design brief with a palette and
// two design variants of the latest version. What the user changes lives while the demo runs.
// `onApproved` and `onChosen` tell the express project's look of an approved prototype or a chosen
// design of its own, which the express screen shows.
class DemoMockups : public QObject {
    Q_OBJECT
public:
    using Told = std::function<void(const QString &project, const QString &id)>;
    DemoMockups(FakePlatform &server, Told onApproved, Told onChosen, QObject *parent = nullptr);

private:
    struct Project {
        Json components = Json::array(); // entries of the component list, without their versions
        Json mockups = Json::array();    // full version records, documents and pins included
        Json designs = Json::array();
        Json briefs = Json::object();    // by component id
        Json links = Json::array();
        int next = 1;
    };

    void install();
    void installDesigns();
    Project &projectOf(const FakeRequest &request);
    Json *mockupOf(const FakeRequest &request, int index = 5);
    Json componentEntries(const Project &project) const;
    FakeReply mockupGet(const FakeRequest &request);

    FakePlatform &server_;
    Told onApproved_;
    Told onChosen_;
    std::map<QString, Project> projects_;
};
