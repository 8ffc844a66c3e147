#include "appexception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "common/messagebox.h"
#include "platform/ui/handlerguard.h"
#include "ruvobox/shell/shelltexts.h"

std::string ErrorClassName(const std::exception& error)
{
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

std::string SenderClassName(const QObject& sender)
{
    const char* mangled = typeid(sender).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && demangled ? std::string(demangled.get()) : mangled;
    // Only the class's own name: "platform::TImgBtn" and "(anonymous namespace)::X" lose
    // their qualifiers (the arguments of a template keep theirs).
    const size_t end = name.find('<');
    const size_t cut = name.rfind("::", end);
    if (cut != std::string::npos)
        name.erase(0, cut + 2);
    return name;
}

std::string ErrorReportText(const std::string& className, const std::string& message)
{
    return std::string(kAppExceptionPrefix) + className + ")\r\n" + message;
}

void AppException(const QObject* sender)
{
    std::string className;
    std::string message;
    try {
        throw;
    } catch (const std::exception& error) {
        className = ErrorClassName(error);
        message = error.what();
    } catch (...) {
        // Something that is not an error object: the runtime names its type when it can.
        const std::type_info* type = abi::__cxa_current_exception_type();
        int status = 0;
        std::unique_ptr<char, decltype(&std::free)> demangled(
            type ? abi::__cxa_demangle(type->name(), nullptr, nullptr, &status) : nullptr,
            &std::free);
        className = demangled ? demangled.get() : "unknown";
    }
    if (sender)
        className = SenderClassName(*sender);
    ShowMessageBox(ErrorReportText(className, message), "Ruvobox", platform::kMbOk);
}

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // Handlers report their errors where Qt hands over to them; notify below only catches what
    // escapes an event override of Qt's own classes.
    platform::InstallHandlerErrorReporter([](const QObject* sender) { AppException(sender); });
}

TApplication::~TApplication() { platform::InstallHandlerErrorReporter(nullptr); }

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        AppException(receiver);
        return false;
    }
}
