/*
 * Builds the instruction texts for coding agents and corrects the ignore list of a project's
 * repository. The two texts are fixed and in Russian. The correction passes existing content
 * through the ExpressPaths fixes, rewrites or removes lines about docs, and appends the required
 * lines that are absent; the caller gets the new content, or nothing when it would not change. The
 * agents' text and the ignore lines name the same folders as tracked by git, so the two must
 * change together.
 */
#include "services/repo_sync/agent_rules.h"

#include "services/express/express_paths.h"

namespace {

const QStringList preparationExceptions{QStringLiteral("!docs/roadmap/"), QStringLiteral("!docs/domains/"),
                                        QStringLiteral("!docs/requirements/"), QStringLiteral("!docs/components/")};

// Cuts white space at the end only, line breaks and '\r' included. Text of nothing but white space
// becomes empty; blank lines at the start or in the middle stay.
QString rightTrimmed(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

} // namespace

namespace agentRules {

// Nothing is filled in, so the result is the same for every project, and the names in angle
// brackets go out as they stand.
QString agentsText()
{
    // Built once, on the first call. One entry is one Markdown block, and only the last ends in a
    // line break of its own, which closes the file; in another entry it would leave an extra blank
    // line after the join. The section on the chosen design cancels item 3 of the numbered list by
    // its number, so renumbering that list means changing the reference too.
    static const QStringList paragraphs{
        QStringLiteral("# Работа над проектом"),
        QStringLiteral("Этот файл — инструкция агенту разработки, общая для всех: Codex и Cursor\n"
                       "читают `AGENTS.md` сами, Claude Code — через `CLAUDE.md` с импортом."),
        QStringLiteral("Документы проекта — на платформе Trelk, в git их нет. В `docs/` их кладёт\n"
                       "Trelk Helper (в `.gitignore`), рядом — `docs/.manifest.json` с версиями на\n"
                       "руках. Править их руками бесполезно."),
        QStringLiteral("Итог подготовки к разработке — тоже в `docs/`, но в git:\n"
                       "`docs/roadmap/` — оглавление `overview.md` и эпики с задачами (статусы задач\n"
                       "правишь ты), `docs/domains/` — доменные спецификации: ответственность,\n"
                       "термины, правила и инварианты, контракты (эпик называет свои в\n"
                       "`domain_refs` — прочитай их до кода и не нарушай), `docs/requirements/` —\n"
                       "реестр требований с разделом документа, откуда требование, и\n"
                       "`docs/components/` — компоненты: что собирается отдельно и что отдаёт\n"
                       "соседям."),
        QStringLiteral("Для закреплённой сборки Экспресса сверяй файлы с\n"
                       "`.trelk/helper/pinned-docs.json`, не обращайся к MCP и не подменяй файлы\n"
                       "редакции текущими черновиками. `docs/express/` — документация в Git,\n"
                       "она не входит в манифест платформы."),
        QStringLiteral("**Для остальных задач перед изучением документов:** вызови MCP `docs_manifest`\n"
                       "и сравни с `docs/.manifest.json` по `path` и `hash`. Разошлось — посмотри\n"
                       "`document_changes` (что поменялось по разделам, с твоей версии), забери\n"
                       "свежий текст `read_document`, перезапиши файл и обнови запись в манифесте.\n"
                       "Изменение задело готовый код — скажи об этом, а не работай по старой\n"
                       "редакции."),
        QStringLiteral("К платформе агент ходит через MCP (`.mcp.json`, переменная `TRELK_TOKEN`).\n"
                       "В Trelk Helper токен подставляется сам — тот, с которым работает приложение."),
        QStringLiteral("## Как из макета сделать рабочий интерфейс"),
        QStringLiteral("Утверждённые макеты — в `docs/ui/`: описание экранов словами (`.md`) и\n"
                       "тот же макет машинно (`.json`) — состав элементов, их порядок и переходы.\n"
                       "Замечания заказчика к экранам смотри инструментом `list_mockup_notes`."),
        QStringLiteral("## Образцы заказчика — `docs/examples/`"),
        QStringLiteral("Настоящие отчёты и выгрузки заказчика, по которым строится продукт. У таблиц\n"
                       "Excel рядом лежит текст `<имя>.xlsx.md` с листами, значениями и формулами.\n"
                       "Делаешь отчёт, импорт, экспорт или расчёт — сверь результат с образцом по\n"
                       "колонкам, полям, формулам и итогам. Образец спорит с требованием — заведи\n"
                       "вопрос (`open_question`), а не выбирай молча."),
        QStringLiteral("## Наткнулся на пробел — спроси, а не выдумывай"),
        QStringLiteral("Не хватает требования («уведомить» — а каким каналом; «показать список» — а\n"
                       "в каком порядке) — заведи вопрос инструментом `open_question`: сам вопрос,\n"
                       "`rationale` (что мешает сделать без ответа) и `source_ref` (файл и место).\n"
                       "Почти всегда это НЕкритичный вопрос: приложи `recommendation` — что делаешь\n"
                       "по умолчанию; оно сразу станет решением «по умолчанию», работай по нему и\n"
                       "запиши строкой в `.agent/DECISIONS.md`. Критичный (`critical: true`) — только\n"
                       "схема данных, новая внешняя зависимость, безопасность и ПДн, публичный API,\n"
                       "необратимое удаление, противоречие источников: названные в `affected` задачи\n"
                       "встанут до ответа человека — бери другие. Догадка, ушедшая в код молча,\n"
                       "всплывает на приёмке, где переделывать дороже всего."),
        QStringLiteral("1. Прочитай макет целиком, прежде чем писать код: экраны связаны\n"
                       "   переходами, и отдельный экран без карты переходов бессмысленен.\n"
                       "2. Состав элементов и переходы — требование. Их менять нельзя: по ним\n"
                       "   заказчик утверждал макет.\n"
                       "3. Отступы, цвета, шрифты и точные размеры — не требование. Макет рисован\n"
                       "   из библиотеки стандартных элементов, поэтому бери принятую в проекте\n"
                       "   дизайн-систему, а не пиксели макета.\n"
                       "4. Тексты кнопок, заголовков и подписей переноси дословно: они часть\n"
                       "   договорённости с заказчиком.\n"
                       "5. Каждому экрану макета соответствует экран приложения с тем же\n"
                       "   названием — так замечания заказчика попадают в нужное место.\n"
                       "6. Не хватает чего-то для работы (валидация, пустые состояния, ошибки) —\n"
                       "   сделай по-разумному и опиши сделанное: это повод уточнить макет, а не\n"
                       "   выдумывать молча."),
        QStringLiteral("Навык `mockup-to-ui` (в `.claude/skills/` и `.agents/skills/`) описывает\n"
                       "библиотеку элементов платформы: какой элемент макета во что превращается."),
        QStringLiteral("### Выбранный дизайн — `docs/design/<компонент>/`"),
        QStringLiteral("Сверху мокапа у компонента бывает выбранный заказчиком дизайн: свёрстанная\n"
                       "страница `docs/design/<компонент>/layout/` (`index.html`, `styles.css`,\n"
                       "`app.js`), палитра `tokens.json` и бриф `brief.md`. Тогда п. 3 не действует:\n"
                       "расположение, размеры, отступы, цвета, шрифты и поведение форм — требование,\n"
                       "повтори их в коде почти пиксель в пиксель навыком `layout-to-ui` (рядом —\n"
                       "приложение под фреймворк компонента). Элемент макета помечен `data-q` — тем\n"
                       "же `id`, что в мокапе: сохрани его в коде (атрибут, ключ, testTag)."),
        QStringLiteral("## Чего не касаться"),
        QStringLiteral("`.trelk/` — служебная папка проекта на этой машине: черновики документов,\n"
                       "скачанные для чтения, записи интервью и кэш файлов. Пропускай её при\n"
                       "поиске по файлам, чтении кода и любом обходе репозитория: там лежат\n"
                       "неутверждённые версии тех же документов, и принять их за требования —\n"
                       "прямой путь сделать не то. Источник правды — платформа (её копия —\n"
                       "`docs/`, сверенная по манифесту), а `.trelk/` в git не попадает — кроме\n"
                       "`.trelk/express/`: это план, решения и отчёт сборки экспресс-методом, они\n"
                       "в git и правятся только по заданию сборки.\n"),
    };
    return paragraphs.join(QStringLiteral("\n\n"));
}

// The "@" line is the import itself and has to name the file that holds agentsText(). The rules
// are not repeated here, so changing them needs no change to this text. It invites additions
// underneath, so a project's file may rightly be longer than this string.
QString claudeText()
{
    return QStringLiteral("@AGENTS.md\n\nИнструкция проекта — в `AGENTS.md`, общем для всех агентов; этот файл\n"
                          "лишь подключает её для Claude Code. Своё для Claude Code дописывайте ниже.\n");
}

QStringList requiredIgnoreLines(bool isPlatform)
{
    if (isPlatform)
        return {QStringLiteral(".trelk/*"), QStringLiteral("!.trelk/express/"), QStringLiteral("docs/*"),
                QStringLiteral("!docs/express/"), QStringLiteral(".provisioning/"), QStringLiteral("node_modules/"),
                QStringLiteral(".venv/"), QStringLiteral("__pycache__/"), QStringLiteral(".DS_Store")};
    return QStringList{QStringLiteral(".trelk/*"), QStringLiteral("!.trelk/express/"), QStringLiteral("docs/*")}
           + preparationExceptions
           + QStringList{QStringLiteral("!docs/express/"), QStringLiteral("node_modules/"), QStringLiteral(".venv/"),
                         QStringLiteral("__pycache__/"), QStringLiteral(".DS_Store")};
}

std::optional<QString> fixGitignore(const QString &content, bool isPlatform)
{
    static const QStringList wholeDocs{QStringLiteral("docs/"), QStringLiteral("/docs/"), QStringLiteral("docs"),
                                       QStringLiteral("/docs")};
    const QString body = rightTrimmed(content);
    // Splitting an empty string would give one empty line, and the result would begin with a blank
    // line.
    const QStringList original = body.isEmpty() ? QStringList() : body.split(QLatin1Char('\n'));
    QStringList kept;
    // Looks only at the lines kept so far and trims each before comparing, so one that ends in
    // '\r' still counts as present. The line asked for must be trimmed already.
    const auto has = [&kept](const QString &line) {
        return std::any_of(kept.cbegin(), kept.cend(), [&line](const QString &k) { return k.trimmed() == line; });
    };
    for (const QString &line : ExpressPaths::fixIgnoreLines(original, false)) {
        const QString trimmed = line.trimmed();
        if (isPlatform) {
            // requiredIgnoreLines() does not list these for the platform, so they are not put back
            // below.
            if (!preparationExceptions.contains(trimmed))
                kept.append(line);
        } else if (wholeDocs.contains(trimmed)) {
            // The new lines take the place of the old one, so lines that come after it can still
            // override them. A second whole-folder line, such as "/docs" after "docs/", adds
            // nothing, because has() finds all five.
            for (const QString &replacement : QStringList{QStringLiteral("docs/*")} + preparationExceptions)
                if (!has(replacement))
                    kept.append(replacement);
        } else {
            kept.append(line);
        }
    }
    for (const QString &required : requiredIgnoreLines(isPlatform))
        if (!has(required))
            kept.append(required);
    // The original lost its trailing white space above, so the result is trimmed too before the
    // two are compared.
    const QString result = rightTrimmed(ExpressPaths::fixDocsIgnore(kept.join(QLatin1Char('\n')) + QLatin1Char('\n')));
    // Content that differs only in white space at its end counts as unchanged.
    if (result == original.join(QLatin1Char('\n')))
        return std::nullopt;
    return result + QLatin1Char('\n');
}

} // namespace agentRules
