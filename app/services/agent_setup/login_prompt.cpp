/*
 * Reads the raw terminal output of a sign-in command in two ways: while it runs, to find the
 * sign-in link and one-time code, and after a failure, to pick an explanation. Both strip the
 * terminal sequences with plain() first, except that terminal hyperlinks are read from the raw
 * text, since stripping removes their targets. The link is chosen by a keyword score, and the
 * explanation by the first matching rule in a fixed order.
 */
#include "services/agent_setup/login_prompt.h"

#include "services/agent_setup/terminal_text.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Case matters here, so callers pass text already in lower case and the words are written that
// way.
bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words)
        if (text.contains(QLatin1String(word)))
            return true;
    return false;
}

// Removes punctuation that belongs to the sentence around a link: one ending in ")." loses both
// characters, one per turn of the loop.
QString trimUrl(QString url)
{
    static const QString trailing = QStringLiteral(".,;:!?)]}'»\"");
    while (!url.isEmpty() && trailing.contains(url.back()))
        url.chop(1);
    return url;
}

bool localUrl(const QString &url)
{
    // The host must be followed by a colon, slash, question mark or the end, so a longer host name
    // that merely begins with localhost is not taken for a local one.
    static const QRegularExpression local(QStringLiteral("^https?://(localhost|127\\.0\\.0\\.1|\\[::1\\])([:/?]|$)"));
    return local.match(url).hasMatch();
}

// Rules out plain http and loopback links, so a callback address that the command prints is not
// offered as the sign-in page.
bool goodUrl(const QString &url) { return url.startsWith(QLatin1String("https://")) && !localUrl(url); }

// Counts how many of the words occur, each at most once. A link with "device?user_code=" gets 3,
// because "user_code=" also contains "code="; one with "oauth/authorize" gets 2.
int score(const QString &url)
{
    const QString lower = url.toLower();
    int points = 0;
    for (const char *word : {"oauth", "authorize", "device", "login", "verify", "user_code", "code="})
        if (lower.contains(QLatin1String(word)))
            ++points;
    return points;
}

bool network(const QString &t)
{
    return containsAny(t, {"could not resolve host", "failed to connect", "getaddrinfo", "enotfound", "econnrefused", "econnreset",
                           "etimedout", "connection reset", "connection refused", "fetch failed", "dns error",
                           "error sending request", "timed out"});
}

} // namespace

LoginPrompt parseLoginPrompt(const QString &output)
{
    // Matches the terminal hyperlink sequence, ended by BEL or by ESC and a backslash; group 1 is
    // the link target.
    static const QRegularExpression hyperlink(
        QStringLiteral("\\x1B\\]8;[^;\\x07\\x1B]*;(https?://[^\\x07\\x1B]+)(?:\\x07|\\x1B\\\\)"));
    static const QRegularExpression plainLink(QStringLiteral("https?://[^\\s<>'\"`]+"));
    static const QRegularExpression anyLink(QStringLiteral("https?://\\S+"));
    static const QRegularExpression codeWord(
        QStringLiteral("(one-time code|user code|device code|verification code|enter (?:the |this )?code|код)"),
        QRegularExpression::CaseInsensitiveOption);
    // Accepts either hyphenated groups such as ABCD-1234, or a single run of 6 to 12 capitals and
    // digits holding at least one digit, so an ordinary word in capitals such as PLEASE is not a
    // code.
    static const QRegularExpression codeToken(QStringLiteral("\\b([A-Z0-9]{3,8}(?:-[A-Z0-9]{3,8})+|(?=[A-Z]*[0-9])[A-Z0-9]{6,12})\\b"));
    static const QRegularExpression pasteCode(QStringLiteral("paste (?:the )?code"), QRegularExpression::CaseInsensitiveOption);

    QStringList hyperlinks;
    for (const QRegularExpressionMatch &match : hyperlink.globalMatch(output))
        hyperlinks << match.captured(1);
    const QString text = plain(output);
    QStringList plainLinks;
    for (const QRegularExpressionMatch &match : plainLink.globalMatch(text))
        plainLinks << trimUrl(match.captured(0));

    QString best;
    // The strict comparison keeps the earliest of equally scored links, and hyperlinks go first,
    // so a printed link must score higher to replace one.
    for (const QString &link : hyperlinks)
        if (goodUrl(link) && (best.isEmpty() || score(link) > score(best)))
            best = link;
    for (const QString &link : plainLinks) {
        if (!goodUrl(link))
            continue;
        if (best.isEmpty() || score(link) > score(best))
            best = link;
        else if (hyperlinks.isEmpty() && score(link) == score(best) && link.size() > best.size() && link.startsWith(best))
            best = link;
    }

    LoginPrompt prompt;
    prompt.url = best;
    if (!best.isEmpty())
        prompt.code = QUrlQuery(QUrl(best).query()).queryItemValue(QStringLiteral("user_code"), QUrl::FullyDecoded);
    if (prompt.code.isEmpty()) {
        QString words = text;
        // Links are blanked out so that a piece of one, such as an identifier in its query, is not
        // mistaken for the code.
        words.replace(anyLink, QStringLiteral(" "));
        for (const QRegularExpressionMatch &match : codeWord.globalMatch(words)) {
            // Looks just at the 120 characters after the phrase, and a phrase with no code near it
            // passes the turn to the next one.
            const QRegularExpressionMatch token = codeToken.match(words.mid(match.capturedEnd(), 120));
            if (token.hasMatch()) {
                prompt.code = token.captured(1);
                break;
            }
        }
    }
    prompt.wantsCode = pasteCode.match(text).hasMatch();
    return prompt;
}

bool ttyProblem(const QString &output)
{
    return containsAny(plain(output).toLower(), {"raw mode is not supported", "israwmodesupported", "not a tty", "stdin is not a terminal",
                                                 "requires a tty", "inappropriate ioctl"});
}

// The rules overlap, so their order decides: the first match wins, and the exact phrases stand
// before the broad ones. Moving a rule can change the explanation for the same output.
QString explainLoginError(const AgentRecipe &recipe, const LoginMethod &method, int exitCode, const QString &output)
{
    const QString t = plain(output).toLower();
    if (t.contains(QLatin1String("device code login is not enabled"))
        || (method.kind == LoginKind::device && t.contains(QLatin1String("not enabled"))))
        return QStringLiteral("Вход кодом устройства для этого аккаунта не включён. Включите его в настройках безопасности ChatGPT "
                              "(Settings → Security) или выберите «Через браузер» и нажмите «Войти».");
    if (containsAny(t, {"already in use", "address in use", "eaddrinuse"}))
        return QStringLiteral("Вход уже идёт в другом окне: адрес обратного вызова занят. Закройте то окно или подождите минуту и нажмите "
                              "«Повторить».");
    // Must come before the network rule, which also matches "timed out": "device auth timed out"
    // would otherwise be explained as a lost connection.
    if (containsAny(t, {"device auth timed out", "expired"}))
        return QStringLiteral("Код входа истёк. Нажмите «Повторить» — будет новый код.");
    if (containsAny(t, {"access denied", "access_denied", "login cancelled", "authorization denied"}))
        return QStringLiteral("Вход отменён на странице входа. Нажмите «Повторить».");
    // A bare 401 is taken as a bad key just when the user signs in with a key.
    if (method.kind == LoginKind::apiKey && containsAny(t, {"invalid api key", "incorrect api key", "401"}))
        return QStringLiteral("Ключ API не подошёл — проверьте, что скопировали его целиком, и попробуйте снова.");
    if (t.contains(QLatin1String("no api key provided")))
        return QStringLiteral("Вставьте ключ API в поле и нажмите «Войти с ключом».");
    // The space before 403 keeps a longer number ending in those digits, such as 1403, from
    // matching.
    if (containsAny(t, {"unsupported_country", "not available in your", " 403", "forbidden"}))
        return QStringLiteral("Сервер ") + recipe.vendor() + QStringLiteral(" отказал во входе: из этой страны или сети ") + recipe.title()
               + QStringLiteral(" недоступен. Включите VPN и нажмите «Повторить».");
    if (network(t))
        return QStringLiteral("Нет связи с сервером входа ") + recipe.vendor() + QStringLiteral(". Проверьте интернет (и VPN, если без него ")
               + recipe.vendorSite() + QStringLiteral(" не открывается) и нажмите «Повторить».");
    if (ttyProblem(output))
        return QStringLiteral("Без окна терминала вход не запустился — нажмите «Через окно терминала».");
    // When nothing matched, the user gets the exit code and the last readable line; with no such
    // line the colon is left out too.
    const QString last = lastLine(output);
    return QStringLiteral("Вход не удался (код ") + QString::number(exitCode) + QLatin1Char(')')
           + (last.isEmpty() ? QString() : QStringLiteral(": ") + last) + QStringLiteral(". Нажмите «Повторить» или «Через окно терминала».");
}
