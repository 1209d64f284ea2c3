#pragma once
// The device and MSN page of libdoravel.so: the user's own numbers, each with
// a description, written to the MSN list file on save, and the country code
// numbers and block rules are read with.
#include "plugins/common/SettingsPage.h"
#include "shared/Settings.h"

#include <memory>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace doravel {

// SettingsPageForm: the page of this library.
class SettingsPageForm : public plugin::StoreSettingsPage {
    Q_OBJECT
public:
    explicit SettingsPageForm(QWidget *parent);
    ~SettingsPageForm() override;

    void loadPage() override;
    bool WriteIni() override;

    QTableWidget *msnTable; // the list: MSN, Bezeichnung
    QPushButton *addMsnButton;   // Hinzufügen
    QPushButton *changeMsnButton;   // Ändern
    QPushButton *deleteMsnButton;   // Löschen
    QLineEdit *countryCodeEdit;     // Landesvorwahl (COUNTRYCODE): the country of numbers without one
    Settings *settings() const { return settings_.get(); }

    void addMsn();
    void changeMsn();
    void deleteMsn();

private:
    void fillFields() override;
    void refuse() override;
    int ensureEmptyRow();
    int selectedRow() const;
    void setRow(int row, const QString &msn, const QString &name);

};

} // namespace doravel
