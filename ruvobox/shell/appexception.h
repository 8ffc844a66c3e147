#pragma once

// The application-wide error report: an error that no handler caught ends in one message box
// naming the class of the object whose event it escaped from (the error's own class when there
// is no such object) and the error's message, and the program goes on; the operation that
// failed is abandoned.

#include <exception>
#include <string>

#include <QApplication>

// The readable (demangled) class name of the error object.
std::string ErrorClassName(const std::exception& error);
// The class name of the object an error escaped from, without its namespaces ("TForm1").
std::string SenderClassName(const QObject& sender);
// "例外処理発生しました(" + class name + ")" + line break + message (ANSI).
std::string ErrorReportText(const std::string& className, const std::string& message);
// Shows the report for the error being handled (call inside a catch block); sender is the
// object whose event the error escaped from, if any.
void AppException(const QObject* sender = nullptr);

// The application object: delivers every event inside a handler that turns an escaping
// error into the report.
class TApplication : public QApplication
{
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;
};
