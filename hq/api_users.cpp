// The API's users: an admin's to list, add, change and remove.
#include <nlohmann/json.hpp>

#include "hq/api.h"
#include "hq/request_bodies.h"
#include "text/cp1251_literal.h"

namespace pelunar::hq {

namespace {

using nlohmann::json;

// One user as the console lists it: the name, the role by its name and the creation time in ISO
// form. Nothing else of the stored user goes into the answer.
json userJson(const UserEntry& user) {
    return {{"user", user.name}, {"role", roleName(user.role)}, {"created", isoTime(user.created)}};
}

// Turns the user store's answer into an HTTP error, or into nothing when the change was made. A
// name already taken and a change the store refuses because it concerns the last admin both give
// 409.
std::optional<ApiResponse> refusal(UserChange change) {
    switch (change) {
    case UserChange::Done: return std::nullopt;
    case UserChange::NoSuchUser: return apiError(404, "Нет такого пользователя"_cp1251);
    case UserChange::Exists: return apiError(409, "Пользователь с таким именем уже есть"_cp1251);
    case UserChange::LastAdmin: return apiError(409, "Это последний администратор: без него службой некому управлять"_cp1251);
    }
    // Reached only for a value outside the four named cases, and then counted as no refusal.
    return std::nullopt;
}

} // namespace

ApiResponse Api::users() {
    json list = json::array();
    for (const auto& user : c_.users.list()) list.push_back(userJson(user));
    return apiJson(200, list);
}

ApiResponse Api::addUser(const ApiRequest& request, const Session& session) {
    const auto body = readUserBody(request.body);
    if (!body.body) return apiError(400, body.problem);
    const UserBody& b = *body.body;
    const auto role = roleNamed(b.role);
    if (!role) return apiError(400, "Роль: viewer, publisher или admin"_cp1251);
    // The name and the password are both checked before anything is stored. The first non-empty
    // problem is the one returned, so a bad name is reported ahead of a bad password.
    for (const std::string& problem : {userNameProblem(b.user), passwordProblem(b.password)})
        if (!problem.empty()) return apiError(400, problem);
    // The creation time comes from the service's clock. The audit line and the 201 answer follow
    // only a successful add, and the answer reads the user back from the store.
    if (auto refused = refusal(c_.users.add(b.user, *role, b.password, c_.clock()))) return *refused;
    audit(session, request, "user-add", b.user + " (" + b.role + ")");
    return apiJson(201, userJson(*c_.users.find(b.user)));
}

ApiResponse Api::changeUser(const ApiRequest& request, const Session& session, const std::string& name) {
    const auto body = readUserChangeBody(request.body);
    if (!body.body) return apiError(400, body.problem);
    const UserChangeBody& b = *body.body;
    // Role and password are each optional. Every field that is given is checked before the user is
    // looked up, so a bad value changes nothing.
    std::optional<Role> role;
    if (b.role) {
        role = roleNamed(*b.role);
        if (!role) return apiError(400, "Роль: viewer, publisher или admin"_cp1251);
    }
    if (b.password)
        if (auto problem = passwordProblem(*b.password); !problem.empty()) return apiError(400, problem);
    if (!c_.users.find(name)) return apiError(404, "Нет такого пользователя"_cp1251);
    // The role is set before the password, each with its own audit line. A refused role change
    // returns before the password is touched.
    if (role) {
        if (auto refused = refusal(c_.users.setRole(name, *role))) return *refused;
        audit(session, request, "user-role", name + " (" + *b.role + ")");
    }
    if (b.password) {
        if (auto refused = refusal(c_.users.setPassword(name, *b.password))) return *refused;
        audit(session, request, "user-password", name);
    }
    return apiJson(200, userJson(*c_.users.find(name)));
}

// The store decides the outcome: an unknown name gives 404 and the last admin gives 409. Only a
// removal that was made is audited.
ApiResponse Api::removeUser(const ApiRequest& request, const Session& session, const std::string& name) {
    if (auto refused = refusal(c_.users.remove(name))) return *refused;
    audit(session, request, "user-remove", name);
    return apiJson(200, json::object());
}

} // namespace pelunar::hq
