/*
 * Keeps the table that maps programmatic identifiers to factories, creates and checks objects
 * through it, and formats the errors and value descriptions the late-bound helpers use.
 * CreateObject and RegisterClass share that table. The Get, GetValue, Put and Call helpers pass
 * every handle through CheckedObject before dispatching.
 */
#include "Automation.h"

#include "SpreadsheetApp.h"

#include <QHash>

namespace Automation {

namespace {

QHash<QString, Factory>& Registry() {
    // A function-local static is built on first use, so registration from other static
    // initialisers finds the table ready.
    static QHash<QString, Factory> registry{
        {QStringLiteral("Excel.Application"), &SpreadsheetApp::Create},
    };
    return registry;
}

} // namespace

QString Variant::describe() const {
    switch (type_) {
    case Type::Empty:
        return QStringLiteral("<empty>");
    case Type::Int:
        return QString::number(int_);
    case Type::String:
        return QLatin1Char('"') + string_ + QLatin1Char('"');
    case Type::Bool:
        return bool_ ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Object:
        return QStringLiteral("<object>");
    }
    return QString();
}

Error UnknownMember(const QString& member) {
    return Error(QStringLiteral("Объект автоматизации не поддерживает «%1»").arg(member));
}

Error RefusedValue(const QString& member, const QString& why) {
    QString text = QStringLiteral("Недопустимое значение для «%1»").arg(member);
    if (!why.isEmpty())
        text += QStringLiteral(": ") + why;
    return Error(text);
}

Factory RegisterClass(const QString& progId, Factory factory) {
    // value() yields an empty factory for an unregistered identifier, so the first registration
    // returns an empty one.
    Factory previous = Registry().value(progId);
    if (factory)
        Registry().insert(progId, std::move(factory));
    else
        Registry().remove(progId);
    return previous;
}

Object CreateObject(const QString& progId) {
    const Factory factory = Registry().value(progId);
    if (!factory)
        throw Error(QStringLiteral("Класс «%1» не зарегистрирован").arg(progId));
    Object obj = factory();
    // A factory may run and still return a null handle, and that is reported as a failed creation
    // too.
    if (!obj)
        throw Error(QStringLiteral("Не удалось создать объект «%1»").arg(progId));
    return obj;
}

namespace detail {

Object CheckedObject(const Object& obj, const QString& member) {
    if (!obj)
        throw Error(QStringLiteral("Обращение к «%1» у пустого объекта").arg(member));
    return obj;
}

} // namespace detail

} // namespace Automation
