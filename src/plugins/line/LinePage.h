#pragma once
// The "Leitung" page: which CAPI driver the monitor loads at its next start
// (simulated exchange, a CAPI controller through libcapi20, or a SIP account)
// and the SIP accounts themselves (added, removed, one edited at a time), each
// with the registration state the SIP driver reports while the page is open.
#include "LineSettings.h"
#include "plugins/common/SettingsPage.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;

namespace line {

// SettingsPageForm: the page of this library.
class SettingsPageForm : public plugin::SettingsPage {
    Q_OBJECT
public:
    explicit SettingsPageForm(QWidget *parent);
    ~SettingsPageForm() override;

    void loadPage() override;
    bool WriteIni() override;

    QTabWidget *tabs;
    QRadioButton *simulatedButton;
    QRadioButton *controllerButton;
    QRadioButton *sipButton;
    QLabel *otherDriverLabel; // a CAPI-Path that names none of the three
    QLabel *statusLabel;      // every account's state
    QListWidget *accountList; // one row per account: who, where, state
    QPushButton *addAccountButton;
    QPushButton *removeAccountButton;
    QLineEdit *registrarEdit;
    QLineEdit *userEdit;
    QLineEdit *authUserEdit;
    QLineEdit *passwordEdit;
    QLineEdit *domainEdit;
    QLineEdit *numberEdit;
    QComboBox *transportBox;
    QLineEdit *expiresEdit;
    QLineEdit *localPortEdit;
    QLineEdit *countryCodeEdit;
    QLineEdit *trustedHostsEdit;
    QTimer *statusTimer;

    const LineValues &values() const { return values_; }
    // Reads the SIP driver's status file again.
    void refreshStatus();

private:
    void fillFields();
    void fillAccountFields();
    void fillAccountList();
    void updateSipGroup();
    void showAccount(int index);
    void addAccount();
    void removeAccount();
    QLineEdit *addEdit(const QString &key, QString LineValues::*member);
    QLineEdit *addEdit(const QString &key, QString AccountValues::*member);
    QLineEdit *newEdit(const QString &key);
    AccountValues &account() { return values_.accounts[current_]; }
    void chooseDriver(Driver driver);
    // Runs a change handler's store step unless the page is loading.
    template <typename F>
    void changed(F store);

    LineValues saved_;  // what the registry holds
    LineValues values_; // what the page shows
    bool loading_ = true;
    QList<QWidget *> sipGroup_;
    QList<QPair<QLineEdit *, QString LineValues::*>> edits_;
    QList<QPair<QLineEdit *, QString AccountValues::*>> accountEdits_;
    int current_ = 0;          // the account the fields show
    QByteArray statusFile_;    // the driver's status file as last read
};

} // namespace line
