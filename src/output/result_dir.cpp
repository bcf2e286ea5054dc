/*
 * Works out a base directory from the process facts, makes the login user's own directory inside
 * it, and recreates that directory if it later disappears. create_user_dir runs create_or_throw
 * inside reporting_failures, so the steps below can simply throw and every exception ends as a log
 * entry. The base comes from result_base_dir, which reads a DirEnvironment, not the system, so the
 * same inputs give the same answer. The user's chosen base is shared between threads and is
 * touched only under its mutex.
 */
#include "output/result_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "model/log.h"
#include "model/qq_number.h"
#include "output/utf8_path.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#endif

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

std::mutex chosen_base_mutex;
fs::path chosen_base;  // guarded by chosen_base_mutex

// A type of its own lets reporting_failures tell a failed write check from the other
// runtime_errors thrown in create_or_throw, such as a missing login.
class PermissionFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

bool is_permission_error(const std::error_code& code) {
    // Comparing with std::errc conditions matches POSIX codes and the Windows codes that map to
    // them, so EACCES and EPERM both count.
    return code == std::errc::permission_denied || code == std::errc::operation_not_permitted;
}

void ensure_directory(const fs::path& path) {
    if (!fs::exists(path)) fs::create_directories(path);
}

void create_or_throw(ContentStore& store, const DirEnvironment& env) {
    const fs::path base = result_base_dir(env);
    ensure_directory(base);

    const UserPtr login_user = store.now_login_user();
    if (!login_user) throw std::runtime_error("没有登录用户");
    // This must come before the join below: with an absolute path on its right, operator/ would
    // discard base altogether.
    if (!is_qq_number(login_user->uin)) throw std::runtime_error("登录用户的QQ号不是数字");
    const fs::path result = base / login_user->uin;

    // An empty may_write falls back to the real check, since calling an empty std::function
    // throws. The base is tested because the user's directory becomes an entry in it.
    const bool writable = env.may_write ? env.may_write(base) : may_write_in(base);
    if (!writable) {
        throw PermissionFailure("无法写入路径: " + path_text(base) +
                                "。请检查权限或以管理员身份运行。");
    }
    // The returned false is ignored, as an existing directory serves equally well.
    create_private_directory(result);

    std::string save_path = path_text(result);
    store.set_save_path(save_path);
    log("用户目录创建成功: " + save_path, "SUCCESS");
}

void report_permission_failure(const std::exception& error) {
    log(std::string("文件权限不足: ") + error.what() + ". 请尝试选择不同的目录或以管理员身份运行。",
        "ERROR");
}

void report_other_failure(const std::exception& error) {
    print_trace(error);
    log(std::string("创建用户目录时发生错误: ") + error.what(), "ERROR");
}

template <class Body>
void reporting_failures(Body&& body) {
    // Handler order matters: PermissionFailure and system_error both derive from std::exception
    // and must be caught before it. Filesystem errors are system_errors, so a mkdir refused with
    // EACCES gets the permission message, while one failing with ENOSPC gets the general one.
    try {
        body();
    } catch (const PermissionFailure& error) {
        report_permission_failure(error);
    } catch (const std::system_error& error) {
        if (is_permission_error(error.code())) {
            report_permission_failure(error);
        } else {
            report_other_failure(error);
        }
    } catch (const std::exception& error) {
        report_other_failure(error);
    } catch (...) {
        report_other_failure(std::runtime_error("未知错误"));
    }
}

#ifdef _WIN32
std::string operating_system_name() {
    return "Windows";
}

fs::path home_directory() {
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    return profile ? fs::path(profile) : fs::path();
}
#else
std::string operating_system_name() {
    struct utsname info {};
    if (uname(&info) != 0) throw std::system_error(errno, std::generic_category(), "uname");
    return info.sysname;
}

fs::path home_directory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no fixed limit; cast to size_t that would be enormous, so 16384
    // bytes are used instead.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A user without an entry also returns 0 but leaves `found` null, hence both tests. pw_dir
    // points into `buffer`, and the returned path copies it before the buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}
#endif

}  // namespace

bool may_write_in(const fs::path& directory) {
#ifdef _WIN32
    return _waccess(directory.c_str(), 2) == 0;
#else
    // AT_EACCESS tests the effective user and group, the ones that file creation uses; plain
    // access() would test the real ones.
    return faccessat(AT_FDCWD, directory.c_str(), W_OK, AT_EACCESS) == 0;
#endif
}

bool create_private_directory(const fs::path& path) {
#ifdef _WIN32
    return fs::create_directory(path);
#else
    if (mkdir(path.c_str(), S_IRWXU) == 0) return true;
    // Saved at once, because the calls that follow may overwrite errno.
    const int error = errno;
    std::error_code status;
    // EEXIST is also reported for an ordinary file of that name, which must still fail.
    if (error == EEXIST && fs::is_directory(path, status)) return false;
    throw std::system_error(error, std::generic_category(), "mkdir " + path_text(path));
#endif
}

bool restore_result_dir(const std::string& save_path) {
    const fs::path path = native_path(save_path);
    std::error_code error;
    if (fs::is_directory(path, error)) return true;
    try {
        fs::create_directories(path.parent_path());
        create_private_directory(path);
    } catch (const std::exception& failure) {
        log("结果目录已不存在，无法重新创建: " + save_path + ": " + failure.what(), "ERROR");
        return false;
    }
    log("结果目录已不存在，已重新创建: " + save_path, "WARNING");
    return true;
}

DirEnvironment current_dir_environment() {
    DirEnvironment env;
    env.os_name = operating_system_name();
    env.home = home_directory();
    env.working_dir = fs::current_path();
    // Locked only for the copy, after the slower system queries are done.
    std::lock_guard lock(chosen_base_mutex);
    env.chosen_base = chosen_base;
    return env;
}

void choose_result_base(fs::path base) {
    std::lock_guard lock(chosen_base_mutex);
    chosen_base = std::move(base);
}

fs::path result_base_dir(const DirEnvironment& env) {
    if (!env.chosen_base.empty()) return env.chosen_base;
    if (env.os_name == "Darwin") {
        if (env.home.empty()) throw std::runtime_error("无法确定用户主目录");
        return env.home / "Documents" / "VuzadErivid";
    }
    if (env.os_name == "Windows") return env.working_dir / "results";
    return env.working_dir;
}

void create_user_dir(ContentStore& store, const DirEnvironment& env) {
    reporting_failures([&] { create_or_throw(store, env); });
}

void create_user_dir(ContentStore& store) {
    // The environment is gathered inside the lambda so that a failing uname or current_path is
    // logged as well.
    reporting_failures([&] { create_or_throw(store, current_dir_environment()); });
}

}  // namespace kelpmoor
