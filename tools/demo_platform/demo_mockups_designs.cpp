// The designs side of the demo's prototypes: a brief per component, the variants of a prototype version,
// their choice, notes, exports and review links.
#include "demo_mockups.h"

#include "fake_platform.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

// A path starts with a slash, so section 0 is empty: in /api/projects/p-105/designs/d-1 index 3
// gives p-105 and index 5 gives d-1. Decoding comes after the cut, so an encoded slash inside an
// id doesn't shift the later segments. An index past the end gives an empty string.
QString segmentAt(const FakeRequest &request, int index)
{
    return QUrl::fromPercentEncoding(request.path.section(QLatin1Char('/'), index, index).toUtf8());
}

// Without the parameter this is an empty string, which the variant list takes as "no filter" and
// the brief handlers use as an ordinary key.
std::string componentAsked(const FakeRequest &request)
{
    return request.query().queryItemValue(QStringLiteral("component"), QUrl::FullyDecoded).toStdString();
}

FakeReply done() { return FakeReply::json(200, Json{{"ok", true}}); }
FakeReply noDesign() { return FakeReply::json(404, Json{{"detail", "Дизайн не найден"}}); }

// The layout agent's task for new variants of a prototype version.
Json designTask(const Json &brief)
{
    // A component without a brief comes in as an empty object, so each field needs its fallback
    // here; the version then reads 1.
    return Json{{"mockup", Json{{"screens", Json::array()}}},
                {"brief_md", brief.value("brief_md", std::string("# Бриф\n\nСветлый интерфейс, синий акцент."))},
                {"tokens", brief.value("tokens", Json::object())},
                {"skill", "# Вёрстка по мокапу\n\nПоложи index.html и стили в layout/."},
                {"context", ""},
                {"based_on_brief_version", brief.value("version", Json(1))}};
}

// A variant's page: the palette of its brief on the prototype's screens.
QByteArray offlinePage(const Json &design, const Json &brief)
{
    const QString primary = json::string(json::object(json::object(brief, "tokens"), "color"), "primary");
    // The three-argument arg() fills the markers in one pass, so a note that itself contains "%2"
    // is left as typed; chained arg() calls would replace it. Escaping also turns quotes into
    // entities, which keeps the colour value inside the style attribute.
    return QStringLiteral("<!doctype html><html lang=\"ru\"><meta charset=\"utf-8\"><title>Вариант %1</title>"
                          "<body style=\"font-family:sans-serif\"><h1 style=\"color:%2\">Вариант %1</h1><p>%3</p></body></html>")
        .arg(json::string(design, "variant").toHtmlEscaped(), primary.toHtmlEscaped(), json::string(design, "note").toHtmlEscaped())
        .toUtf8();
}

// The bitwise form of the CRC-32 that zip requires: start from all ones, shift right, invert at
// the end. The text "123456789" gives 0xCBF43926 and empty data gives 0.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // Where char is signed, a byte from 0x80 up, as in Cyrillic UTF-8, would be sign-extended
        // and flip the upper 24 bits without this cast.
        crc ^= quint8(byte);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out was 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zip of one stored file, as the platform packs a variant's layout.
QByteArray storedZip(const QByteArray &name, const QByteArray &content)
{
    // Zip numbers are little-endian: 0x04034b50 in 4 bytes is appended as 50 4b 03 04, the
    // familiar "PK" signature. The order and widths of the calls below are the format itself, so
    // none can be moved or resized.
    const auto le = [](QByteArray &out, quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char((value >> (8 * i)) & 0xFF));
    };
    // The checksum goes into both the local header and the directory entry, and readers compare it
    // with the content.
    const quint32 crc = crc32(content);
    QByteArray zip;
    le(zip, 0x04034b50, 4);
    le(zip, 20, 2);
    le(zip, 0x0800, 2); // UTF-8 names
    // Method 0 means stored, which is why the compressed and the plain size below are the same
    // number. The zero after it covers the time and date fields.
    le(zip, 0, 2);
    le(zip, 0, 4);
    le(zip, crc, 4);
    le(zip, quint32(content.size()), 4);
    le(zip, quint32(content.size()), 4);
    le(zip, quint32(name.size()), 2);
    le(zip, 0, 2);
    zip += name + content;
    // The directory starts where the content ends: the local header takes 30 bytes, so with the
    // 10-byte name "index.html" this is 40 plus the content size. It must be taken before anything
    // of the directory is appended.
    const quint32 directory = quint32(zip.size());
    le(zip, 0x02014b50, 4);
    // The high byte 3 marks the entry as made on Unix, which makes readers take the attributes
    // below as a Unix file mode; the low byte 0x14 is format version 2.0.
    le(zip, 0x0314, 2);
    le(zip, 20, 2);
    le(zip, 0x0800, 2);
    le(zip, 0, 2);
    le(zip, 0, 4);
    le(zip, crc, 4);
    le(zip, quint32(content.size()), 4);
    le(zip, quint32(content.size()), 4);
    le(zip, quint32(name.size()), 2);
    le(zip, 0, 2);
    le(zip, 0, 2);
    le(zip, 0, 2);
    le(zip, 0, 2);
    // The upper 16 bits hold the Unix mode, here a regular file with rights 644. The zero after it
    // is the offset of the local header, which opens the archive.
    le(zip, 0100644u << 16, 4);
    le(zip, 0, 4);
    zip += name;
    // Measured before the end record is added: 46 fixed bytes plus the name, so 56 for
    // "index.html".
    const quint32 size = quint32(zip.size()) - directory;
    le(zip, 0x06054b50, 4);
    le(zip, 0, 2);
    le(zip, 0, 2);
    // Entries on this disk and entries in total; both change together if a second file is ever
    // packed.
    le(zip, 1, 2);
    le(zip, 1, 2);
    le(zip, size, 4);
    le(zip, directory, 4);
    le(zip, 0, 2);
    return zip;
}

} // namespace

void DemoMockups::installDesigns()
{
    // Gives a pointer into the project's live array, so what the choose and pin handlers write
    // through it stays. It holds only until designs gains or loses an element, so it must not be
    // kept beyond the request. Null means no such id.
    const auto designOf = [this](const FakeRequest &r) -> Json * {
        const std::string id = segmentAt(r, 5).toStdString();
        for (Json &design : projectOf(r).designs)
            if (design.value("id", std::string()) == id)
                return &design;
        return nullptr;
    };
    // Returns a copy. The contains() check is needed because operator[] on a const object must not
    // be given a missing key.
    const auto briefFor = [this](const FakeRequest &r, const std::string &component) {
        const Json &briefs = projectOf(r).briefs;
        return briefs.contains(component) ? briefs[component] : Json::object();
    };
    // An uploaded layout becomes a variant of its component, which the program may choose next.
    server_.handle("POST", "/api/projects/*/designs", [this](const FakeRequest &r) {
        Project &project = projectOf(r);
        // Reads a plain text field of the multipart body: name="variant", a blank line, then "B"
        // gives "B". The capture stops at the first carriage return, and an absent field gives an
        // empty string. A part with more headers after its name, such as a file name, doesn't
        // match.
        const auto field = [&r](const char *name) {
            const QRegularExpression pattern(QStringLiteral("name=\"%1\"\r\n\r\n([^\r]*)\r\n").arg(QString::fromLatin1(name)));
            return pattern.match(QString::fromUtf8(r.body)).captured(1).toStdString();
        };
        // One counter serves variants, pins and links, so a number isn't reused between them
        // within a project.
        const std::string id = "d-upload-" + std::to_string(project.next++);
        // Only the form fields are stored, not the uploaded layout; the page and the archive are
        // later built from the note and the brief.
        project.designs.push_back(Json{{"id", id}, {"variant", field("variant")}, {"batch", field("batch")}, {"version", 1},
                                       {"component_id", field("component_id")}, {"mockup_id", field("mockup_id")}, {"status", "candidate"},
                                       {"note", field("note")}, {"open_pins", 0}, {"summary", {{"problems", Json::array()}}},
                                       {"created_at", "2026-12-28T12:00:00Z"}, {"pins", Json::array()}});
        return FakeReply::json(200, Json{{"id", id}, {"problems", Json::array()}});
    });
    server_.handle("GET", "/api/projects/*/designs", [this](const FakeRequest &r) {
        const std::string component = componentAsked(r);
        Json items = Json::array();
        for (const Json &design : projectOf(r).designs)
            if (component.empty() || design.value("component_id", std::string()) == component)
                items.push_back(design);
        return FakeReply::json(200, Json{{"items", items}});
    });
    server_.handle("GET", "/api/projects/*/designs/*", [designOf, briefFor](const FakeRequest &r) {
        // "task" stands where an id would, so it has to be recognised before the lookup, which
        // would answer 404.
        if (segmentAt(r, 5) == QLatin1String("task"))
            return FakeReply::json(200, designTask(briefFor(r, componentAsked(r))));
        const Json *design = designOf(r);
        return design ? FakeReply::json(200, *design) : noDesign();
    });
    // The page is built on each request from the current brief, so a palette saved a moment ago
    // already shows in older variants.
    server_.handle("GET", "/api/projects/*/designs/*/offline.html", [designOf, briefFor](const FakeRequest &r) {
        const Json *design = designOf(r);
        if (!design)
            return noDesign();
        return FakeReply(200, offlinePage(*design, briefFor(r, design->value("component_id", std::string()))), {{"Content-Type", "text/html; charset=utf-8"}});
    });
    server_.handle("GET", "/api/projects/*/designs/*/bundle.zip", [designOf, briefFor](const FakeRequest &r) {
        const Json *design = designOf(r);
        if (!design)
            return noDesign();
        const QByteArray page = offlinePage(*design, briefFor(r, design->value("component_id", std::string())));
        return FakeReply(200, storedZip("index.html", page), {{"Content-Type", "application/zip"}});
    });
    server_.handle("POST", "/api/projects/*/designs/*/choose", [this, designOf](const FakeRequest &r) {
        Json *design = designOf(r);
        if (!design)
            return noDesign();
        const std::string component = design->value("component_id", std::string());
        // A component has at most one chosen variant, so the earlier one steps back to candidate
        // first. The loop also meets the requested design if it was already chosen, so setting
        // "chosen" must come after it.
        for (Json &other : projectOf(r).designs)
            if (other.value("component_id", std::string()) == component && json::string(other, "status") == QLatin1String("chosen"))
                other["status"] = "candidate";
        (*design)["status"] = "chosen";
        // Calling an empty std::function throws, hence the check. The listener gets the project id
        // and the design id once the new status is in place.
        if (onChosen_)
            onChosen_(segmentAt(r, 3), segmentAt(r, 5));
        return done();
    });
    server_.handle("DELETE", "/api/projects/*/designs/*", [this](const FakeRequest &r) {
        Json &designs = projectOf(r).designs;
        const std::string id = segmentAt(r, 5).toStdString();
        // Rebuilding the array makes a delete repeatable: an id that isn't there leaves the list
        // as it was and still answers ok.
        Json kept = Json::array();
        for (const Json &design : designs)
            if (design.value("id", std::string()) != id)
                kept.push_back(design);
        designs = kept;
        return done();
    });
    server_.handle("POST", "/api/projects/*/designs/*/pins", [this, designOf](const FakeRequest &r) {
        Json *design = designOf(r);
        if (!design)
            return noDesign();
        Json pin = r.json();
        // The type is tested first, so text is read only from an object. A note of spaces alone is
        // refused before it uses up a number.
        if (!pin.is_object() || json::string(pin, "text").trimmed().isEmpty())
            return FakeReply::json(422, Json{{"detail", "Заметка пустая"}});
        // The id and status are set after the body is read, so they replace any the client sent,
        // while its other fields are stored unchanged.
        pin["id"] = "dpin-" + std::to_string(projectOf(r).next++);
        pin["status"] = "new";
        (*design)["pins"].push_back(pin);
        (*design)["open_pins"] = json::integer(*design, "open_pins") + 1;
        return FakeReply::json(200, pin);
    });
    server_.handle("GET", "/api/projects/*/designs/*/links", [this](const FakeRequest &r) {
        Json items = Json::array();
        for (const Json &link : projectOf(r).links)
            if (link.value("target", std::string()) == segmentAt(r, 5).toStdString())
                items.push_back(link);
        return FakeReply::json(200, Json{{"items", items}});
    });
    server_.handle("POST", "/api/projects/*/designs/*/links", [this](const FakeRequest &r) {
        Project &project = projectOf(r);
        const std::string id = "dlink-" + std::to_string(project.next++);
        const Json link{{"id", id}, {"target", segmentAt(r, 5).toStdString()}, {"url", "https://trelk.local/design/" + id},
                        {"allow_notes", json::boolean(r.json(), "allow_notes")}, {"active", true}, {"notes", 0}};
        project.links.push_back(link);
        return FakeReply::json(200, link);
    });
    server_.handle("DELETE", "/api/projects/*/design-links/*", [this](const FakeRequest &r) {
        // The link is switched off, not erased, so the list of its design still shows it with
        // active false. Its id is at index 5 too, since design-links takes the place of designs in
        // the path.
        for (Json &link : projectOf(r).links)
            if (link.value("id", std::string()) == segmentAt(r, 5).toStdString())
                link["active"] = false;
        return done();
    });
    // The brief of a component, and the list of every component's brief.
    server_.handle("GET", "/api/projects/*/design-brief", [briefFor](const FakeRequest &r) { return FakeReply::json(200, briefFor(r, componentAsked(r))); });
    server_.handle("PUT", "/api/projects/*/design-brief", [this](const FakeRequest &r) {
        const Json body = r.json();
        if (!body.is_object())
            return FakeReply::json(422, Json{{"detail", "Ожидался JSON-объект"}});
        // operator[] adds a null entry for a new component; the check below turns it into a record
        // with version 0, so that the first save makes it 1.
        Json &brief = projectOf(r).briefs[componentAsked(r)];
        if (!brief.is_object())
            brief = Json{{"component_id", componentAsked(r)}, {"version", 0}, {"refs", Json::array()}};
        // Fields missing from the body keep their old values. Status, ready and version are set
        // after the merge, so the body can't decide the first two; a version it sends is the one
        // raised, 4 becoming 5.
        for (auto field = body.begin(); field != body.end(); ++field)
            brief[field.key()] = field.value();
        brief["status"] = "draft";
        brief["ready"] = true;
        brief["version"] = json::integer(brief, "version") + 1;
        return FakeReply::json(200, brief);
    });
    server_.handle("POST", "/api/projects/*/design-brief/approve", [this](const FakeRequest &r) {
        Json &briefs = projectOf(r).briefs;
        // Checked first because operator[] would otherwise create an entry for a component that
        // has no brief.
        if (!briefs.contains(componentAsked(r)))
            return FakeReply::json(404, Json{{"detail", "Брифа ещё нет"}});
        briefs[componentAsked(r)]["status"] = "approved";
        return done();
    });
    server_.handle("POST", "/api/projects/*/design-brief/links", [](const FakeRequest &r) {
        return FakeReply::json(200, Json{{"url", "https://trelk.local/brief/" + componentAsked(r)}});
    });
    server_.handle("GET", "/api/projects/*/design-briefs", [this](const FakeRequest &r) {
        Json items = Json::array();
        const Json &briefs = projectOf(r).briefs;
        // Iterators are used because the component id is the key of the object, not a field that
        // can be counted on in the record.
        for (auto brief = briefs.begin(); brief != briefs.end(); ++brief)
            items.push_back(Json{{"component_id", brief.key()}, {"has_design", true}, {"tokens", brief.value().value("tokens", Json::object())},
                                 {"description", brief.value().value("description", std::string())}, {"brief_md", brief.value().value("brief_md", std::string())},
                                 {"refs", 0}, {"status", brief.value().value("status", std::string("draft"))}});
        return FakeReply::json(200, Json{{"items", items}});
    });
}
