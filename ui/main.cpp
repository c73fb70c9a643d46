#include <exception>

#include "StartupChecks.h"
#include "TApplication.h"
#include "Unit1.h"

int main(int argc, char** argv) {
  // The signature table has been built by static initialisation by now.
  ui::BeginStartupChecks();
  TApplication application(argc, argv);
  ui::EndStartupChecks();
  try {
    TForm1 form;
    form.show();
    return application.exec();
  } catch (const std::exception& error) {
    TApplication::ShowErrorBox(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    TApplication::ShowErrorBox(QStringLiteral("Unknown error."));
  }
  return 1;
}
