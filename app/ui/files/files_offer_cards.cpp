/*
 * Builds the card for the offer that FilesOffers reports, with buttons that start its coroutines
 * detached. Texts, actions and the enabled mark are fixed when the card is made, so the screen
 * makes a new card when one of them changes.
 */
#include "ui/files/files_offer_cards.h"

#include "core/detached.h"
#include "ui/files/files_screen_state.h"
#include "ui/files/offer_card.h"

#include <QPointer>

namespace {

// The guard is tested at the click, since a button can outlive the state. The act is a plain
// function that passes on a member's task, so no closure has to live as long as the coroutine.
std::function<void()> whenShown(QPointer<FilesScreenState> guard, std::function<QCoro::Task<void>(FilesScreenState *)> act, const char *what)
{
    return [guard, act, what] {
        if (guard)
            runDetached(act(guard.data()), what);
    };
}

} // namespace

QWidget *filesOfferCard(FilesScreenState *state, QWidget *parent)
{
    // Read once into a local, so that both tests below work on the same answer even if the folder
    // check ends meanwhile.
    const FilesOffers::Offer offer = state->offers().offer();
    if (offer == FilesOffers::Offer::none)
        return nullptr;
    QPointer<FilesScreenState> guard = state;
    const bool enabled = !state->busy();
    // Shared by both cards and left without text, which each card sets on its copy: the second
    // button for code documentation, the main one otherwise.
    const OfferButton import{QString(), QStringLiteral("files.import"),
                             whenShown(guard, [](FilesScreenState *s) { return s->offers().importPaths(); }, "document import"), std::nullopt};
    if (offer == FilesOffers::Offer::codeDocs) {
        OfferButton main{QStringLiteral("Документы из кода"), QStringLiteral("files.code-docs"),
                         whenShown(guard, [](FilesScreenState *s) { return s->offers().codeDocs(); }, "code documentation wizard"), TrelkIcon::SearchList};
        OfferButton second = import;
        second.text = QStringLiteral("Или перенести документы");
        return new OfferCard(TrelkIcon::SearchList,
                             QStringLiteral("В папке проекта есть код, а документов нет. Восстановите их по коду: агент на этом компьютере "
                                            "прочитает копию кода и напишет BRD, ФТ, СРС, экраны для прототипа и вопросы заказчику. "
                                            "Записывается только отмеченное вами."),
                             std::move(main), std::move(second), enabled, parent);
    }
    OfferButton main = import;
    main.text = QStringLiteral("Перенести документы");
    main.icon = TrelkIcon::Upload;
    // Stays empty when no repository can be imported, and the card then gets one button.
    std::optional<OfferButton> second;
    if (state->offers().canImportRepo())
        second = OfferButton{QStringLiteral("Есть код в своём репозитории"), QStringLiteral("files.repo-import"),
                             whenShown(guard, [](FilesScreenState *s) { return s->offers().importRepo(); }, "repository import"), std::nullopt};
    return new OfferCard(TrelkIcon::FolderUpload,
                         QStringLiteral("Документы проекта уже есть у вас? Перенесите их в Trelk — файлами или папкой целиком (можно просто "
                                        "перетащить сюда). Trelk разберёт каждый, соберёт BRD и ФТ, а чего в них нет — спросит в интервью. "
                                        "Ничего не запишется без вашего подтверждения."),
                         std::move(main), std::move(second), enabled, parent);
}
