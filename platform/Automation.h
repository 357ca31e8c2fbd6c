// Late-bound automation: objects created by programmatic identifier and driven only by member
// names, the way the export talks to a spreadsheet application.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Automation {

// A failed creation, an unknown member or a refused value; the text names the member.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

class Dispatch;
// Shared handle; the object is released when its last handle goes.
using Object = std::shared_ptr<Dispatch>;

// What passes through a member call: nothing, a 32-bit integer, a string, a boolean, or an
// object (only ever as the result of a get).
class Variant {
public:
    enum class Type { Empty, Int, String, Bool, Object };

    Variant() = default;
    Variant(std::int32_t value) : type_(Type::Int), int_(value) {}
    Variant(const QString& value) : type_(Type::String), string_(value) {}
    Variant(const char* value) : type_(Type::String), string_(QString::fromUtf8(value)) {}
    Variant(bool value) : type_(Type::Bool), bool_(value) {}
    Variant(Object value) : type_(Type::Object), object_(std::move(value)) {}

    Type type() const { return type_; }
    std::int32_t toInt() const { return int_; }
    const QString& toString() const { return string_; }
    bool toBool() const { return bool_; }
    const Object& toObject() const { return object_; }

    // Readable form for messages and call records: 1, "text", true, <object>.
    QString describe() const;

private:
    Type type_ = Type::Empty;
    std::int32_t int_ = 0;
    QString string_;
    bool bool_ = false;
    Object object_;
};

using Args = std::vector<Variant>;

// The late-bound interface every automation object offers; members are looked up by name.
class Dispatch {
public:
    virtual ~Dispatch() = default;
    virtual Variant Get(const QString& member, const Args& args) = 0;
    virtual void Put(const QString& member, const Args& args, const Variant& value) = 0;
    virtual void Call(const QString& member, const Args& args) = 0;
};

// Errors an object raises for a member it does not know or a value it will not take.
Error UnknownMember(const QString& member);
Error RefusedValue(const QString& member, const QString& why = QString());

using Factory = std::function<Object()>;

// Registers the class behind a programmatic identifier and returns the factory it replaces;
// an empty factory removes the class. "Excel.Application" is registered from the start.
Factory RegisterClass(const QString& progId, Factory factory);

// A fresh object of the class; throws Error when the class is unknown or will not start.
Object CreateObject(const QString& progId);

namespace detail {
Object CheckedObject(const Object& obj, const QString& member);
}

// Property get returning an object; throws when the member gives a plain value.
template <typename... A> Object Get(const Object& obj, const QString& member, A&&... args) {
    const Variant result =
        detail::CheckedObject(obj, member)->Get(member, Args{Variant(std::forward<A>(args))...});
    if (result.type() != Variant::Type::Object || !result.toObject())
        throw Error(QStringLiteral("Свойство «%1» не является объектом").arg(member));
    return result.toObject();
}

// Property get returning a plain value.
template <typename... A> Variant GetValue(const Object& obj, const QString& member, A&&... args) {
    return detail::CheckedObject(obj, member)->Get(member, Args{Variant(std::forward<A>(args))...});
}

// Property put: the arguments, then the value last.
template <typename... A> void Put(const Object& obj, const QString& member, A&&... argsAndValue) {
    static_assert(sizeof...(A) >= 1, "Put needs a value");
    Args args{Variant(std::forward<A>(argsAndValue))...};
    const Variant value = args.back();
    args.pop_back();
    detail::CheckedObject(obj, member)->Put(member, args, value);
}

// Method call without a result.
template <typename... A> void Call(const Object& obj, const QString& member, A&&... args) {
    detail::CheckedObject(obj, member)->Call(member, Args{Variant(std::forward<A>(args))...});
}

} // namespace Automation
