/*
 * Declares the design calls of the platform client together with the option structs that keep
 * their optional arguments apart. The calls are static coroutine-style functions that take their
 * arguments by value, so a caller's variables may go out of scope while a task is still waiting.
 * Failures come out when the returned task is awaited, so a dropped task hides them.
 */
#pragma once

#include "core/json.h"
#include "services/platform_client/endpoint_forms.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The fields of a design brief as they are saved; a brief that reuses another one (`sameAs`) sends
// only the reuse and the review flag.
struct DesignBriefFields {
    // Decides the form of the saved body: when it is not empty, description, briefMd and tokens
    // are ignored.
    QString sameAs;
    bool clientReview = false;
    QString description;
    QString briefMd;
    // Starts as an empty object, so a brief without tokens sends `{}` and not null.
    Json tokens = Json::object();
};

struct DesignTaskOptions {
    QString basedOn; // a variant to revise
    QString component;
    // Letters separated by commas, without spaces, since the text is split at the commas only.
    // Used only while basedOn is empty.
    QString variants = QStringLiteral("A,B,C");
};

struct ChooseDesignOptions {
    bool includeMockup = false;
    // Unset means no version is named in the request; any number, 0 included, is sent.
    std::optional<int> reviewedBriefVersion;
};

// Design briefs, references, the design kit, builds of design variants, their pins and links.
struct DesignsApi : EndpointForms {
    static QCoro::Task<Json> designBrief(QString projectId, QString componentId);
    static QCoro::Task<Json> saveDesignBrief(QString projectId, QString componentId, DesignBriefFields brief);
    static QCoro::Task<void> approveDesignBrief(QString projectId, QString componentId);
    static QCoro::Task<Json> designBriefLink(QString projectId, QString componentId);
    static QCoro::Task<QList<Json>> designBriefs(QString projectId);
    static QCoro::Task<Json> addDesignRef(QString projectId, QString componentId, QString file, QString kind,
                                          QString note);
    static QCoro::Task<void> downloadDesignRef(QString projectId, QString refId, QString file);
    static QCoro::Task<void> deleteDesignRef(QString projectId, QString refId);
    static QCoro::Task<Json> designKit(QString projectId);
    static QCoro::Task<Json> rebuildDesignSystem(QString projectId, QString componentId);

    static QCoro::Task<QList<Json>> designs(QString projectId, QString componentId);
    static QCoro::Task<Json> design(QString projectId, QString designId);
    // An empty mockupId leaves the mockup out of the query, and so does an empty component in the
    // options.
    static QCoro::Task<Json> designTask(QString projectId, QString mockupId, DesignTaskOptions options = {});
    // Five neighbouring parameters are QStrings, so the compiler does not notice two of them
    // swapped; check the order batch, component, mockup, note, variant at the call.
    static QCoro::Task<Json> uploadDesign(QString projectId, std::optional<int> briefVersion, QString batch,
                                          QString componentId, QString mockupId, QString note, QString variant,
                                          QByteArray zip, QString basedOn = {});
    static QCoro::Task<void> chooseDesign(QString projectId, QString designId, ChooseDesignOptions options = {});
    static QCoro::Task<void> deleteDesign(QString projectId, QString designId);
    static QCoro::Task<QByteArray> designBundle(QString projectId, QString designId);
    static QCoro::Task<QByteArray> designOffline(QString projectId, QString designId);
    static QCoro::Task<Json> addDesignPin(QString projectId, QString designId, QString screen, QString target,
                                          QString text);
    static QCoro::Task<QList<Json>> designLinks(QString projectId, QString designId);
    static QCoro::Task<Json> createDesignLink(QString projectId, QString designId, bool allowNotes);
    static QCoro::Task<void> revokeDesignLink(QString projectId, QString linkId);
};
