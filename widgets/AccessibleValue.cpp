#include "widgets/AccessibleValue.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QString>

namespace AccessibleValue {

namespace {

const char *const CaptionProperty = "accessibleValueCaption";

class ValueLabel : public QAccessibleWidget {
public:
    explicit ValueLabel(QLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        auto *label = static_cast<QLabel *>(widget());
        const QString caption = label->property(CaptionProperty).toString();
        const QString value = label->text();
        return value.isEmpty() ? caption : caption + u' ' + value;
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    auto *label = qobject_cast<QLabel *>(object);
    if (label && className == QLatin1String("QLabel") && label->property(CaptionProperty).isValid())
        return new ValueLabel(label);
    return nullptr;
}

} // namespace

void NameWithValue(QLabel *label, const QString &caption)
{
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
    // The name stays unset on the widget: a label without a fixed name
    // announces each change of its text as a change of its name.
    label->setProperty(CaptionProperty, caption);
    label->setAccessibleName(QString());
    // An interface made for the label before this (when its text was set)
    // is dropped, so the next one comes from the factory.
    if (QAccessibleInterface *old = QAccessible::queryAccessibleInterface(label))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
}

} // namespace AccessibleValue
