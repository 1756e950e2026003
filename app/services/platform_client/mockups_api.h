/*
 * Declares the platform calls for prototypes and what belongs to them, as static coroutines that
 * need no object and keep no state here. Results come back when the task is awaited: raw Json for
 * single objects, lists for collections, plain text for HTML and the skill, and void where the
 * caller learns only that the call ended without an exception. Ids, texts and documents are taken
 * by value, so a task doesn't depend on the caller's variables staying alive.
 */
#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// The declaration is enough to name the type in a return type; a caller that awaits mockups() and
// uses the list needs the full definition.
struct Mockup;

// Leaving the options out of mockupTask gives an empty basedOn and zero changes.
struct MockupTaskOptions {
    QString basedOn; // the prototype to revise
    int changes = 0;
};

// Both texts are empty by default, so createBlocksMockup can be called without options.
struct BlocksMockupOptions {
    QString basedOn;
    QString note;
};

// Interface prototypes (mockups on the wire), their pins, reference images, the UI kit and the
// product components that prototypes are made for.
struct MockupsApi : EndpointForms {
    static QCoro::Task<QList<Mockup>> mockups(QString projectId);
    static QCoro::Task<Json> mockup(QString projectId, QString mockupId);
    static QCoro::Task<QString> mockupHtml(QString projectId, QString mockupId);
    static QCoro::Task<QString> exportMockupHtml(QString projectId, QString mockupId);
    static QCoro::Task<Json> mockupTask(QString projectId, QString componentId, MockupTaskOptions options = {});
    // The document comes before the title here, while reviseMockup takes its note before the ops;
    // the differing types let the compiler catch a swap of these two.
    static QCoro::Task<Json> createBlocksMockup(QString projectId, QString componentId, Json document, QString title,
                                                BlocksMockupOptions options = {});
    static QCoro::Task<Json> reviseMockup(QString projectId, QString mockupId, QString note, Json ops);
    static QCoro::Task<Json> editMockup(QString projectId, QString mockupId, Json document);
    static QCoro::Task<void> updateManifest(QString projectId, QString mockupId, Json manifest);
    static QCoro::Task<Json> approveMockup(QString projectId, QString mockupId);
    static QCoro::Task<Json> reopenMockup(QString projectId, QString mockupId);
    static QCoro::Task<Json> shareMockup(QString projectId, QString mockupId);
    static QCoro::Task<void> deleteMockup(QString projectId, QString mockupId);
    static QCoro::Task<Json> present(QString projectId, QString mockupId, QString mode, QString screen);
    static QCoro::Task<QList<Json>> mockupHistory(QString projectId, QString mockupId);
    static QCoro::Task<QList<Json>> mockupLinks(QString projectId, QString mockupId);
    static QCoro::Task<Json> createMockupLink(QString projectId, QString mockupId, bool allowNotes);
    static QCoro::Task<void> revokeMockupLink(QString projectId, QString mockupId, QString linkId);

    // An omitted position arrives as 0, 0 and can't be told from an explicit one. The four texts
    // before it share one type, so a wrong order compiles silently.
    static QCoro::Task<Json> addPin(QString projectId, QString mockupId, QString kind, QString screen, QString target,
                                    QString text, double x = 0, double y = 0);
    // Takes only a text: the kind, screen, target and position given to addPin can't be passed
    // here.
    static QCoro::Task<void> editPin(QString projectId, QString mockupId, QString pinId, QString text);
    static QCoro::Task<void> deletePin(QString projectId, QString mockupId, QString pinId);
    static QCoro::Task<Json> moderatePin(QString projectId, QString mockupId, QString pinId, QString status);
    // The number of pins accepted; 0 when the reply does not say.
    static QCoro::Task<int> acceptNewPins(QString projectId, QString mockupId);

    static QCoro::Task<Json> addRef(QString projectId, QString file, QString note, QString title);
    static QCoro::Task<void> downloadRef(QString projectId, QString refId, QString file);
    static QCoro::Task<Json> uiKit();
    static QCoro::Task<QString> uiKitSkill();

    // These lists hold raw Json, unlike mockups(), which returns typed objects.
    static QCoro::Task<QList<Json>> componentMockups(QString projectId);
    static QCoro::Task<Json> proposeComponents(QString projectId);
    // An empty component id creates the component, any other changes it.
    static QCoro::Task<Json> saveComponent(QString projectId, Json fields, QString componentId);
    static QCoro::Task<Json> keepComponent(QString projectId, QString componentId);
    static QCoro::Task<Json> deleteComponent(QString projectId, QString componentId);
    static QCoro::Task<Json> approveAllComponents(QString projectId);
};
