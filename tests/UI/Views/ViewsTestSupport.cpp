/*
 * Turns section trees and tree widgets into short texts that tests can compare, and lets a test
 * act on a popup menu once it is open.
 */
#include "ViewsTestSupport.h"

#include "Data/Section.h"

namespace Testing {

namespace {

std::string itemText(const QTreeWidgetItem* item)
{
    std::string out = item->text(0).toStdString();
    if (item->childCount() == 0)
        return out;
    out += "(";
    for (int i = 0; i < item->childCount(); ++i)
        out += (i ? "," : "") + itemText(item->child(i));
    return out + ")";
}

} // namespace

std::string sectionTreeText(int32_t sectionID)
{
    // An ID of 0 stands for the root. Trip with subsections A and B gives "Trip(A,B)".
    Data::Section* section = sectionID ? Data::theDataManager.getSection(sectionID)
                                       : Data::theDataManager.getRootSection();
    std::string out = Utils::toUtf8(section->getName());
    const auto& children = section->getSubsections();
    if (children.empty())
        return out;
    out += "(";
    for (size_t i = 0; i < children.size(); ++i)
        out += (i ? "," : "") + sectionTreeText(children[i]->getID());
    return out + ")";
}

std::string treeText(const QTreeWidget& tree)
{
    std::string out;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        out += (i ? "," : "") + itemText(tree.topLevelItem(i));
    return out;
}

void whenMenuOpens(std::function<void(QMenu&)> action)
{
    // A menu run with exec() blocks its caller, so a timer looks for it every 10 ms. It stops
    // before the action runs, so events processed inside the action can't start it twice.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        timer->stop();
        timer->deleteLater();
        action(*menu);
    });
    timer->start();
}

} // namespace Testing
