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
  } catch (...) {
    TApplication::ShowErrorBox(QString::fromStdString(ErrorMessage(std::current_exception())));
  }
  return 1;
}
