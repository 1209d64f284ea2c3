#pragma once
// The device and MSN page of libdoravel.so: the user's own numbers, each with
// a description, written to the MSN list file on save.
#include "plugins/common/SettingsPage.h"
#include "shared/Settings.h"

#include <memory>

class QPushButton;
class QTableWidget;

namespace doravel {

// TLurvik_Stp: the page of this library.
class TLurvik_Stp : public plugin::StoreSettingsPage {
    Q_OBJECT
public:
    explicit TLurvik_Stp(QWidget *parent);
    ~TLurvik_Stp() override;

    void FormShow() override;
    bool WriteIni() override;

    QTableWidget *SG1; // the list: MSN, Bezeichnung
    QPushButton *B1;   // Hinzufügen
    QPushButton *B2;   // Ändern
    QPushButton *B3;   // Löschen
    TLurvikIni *settings() const { return ini_.get(); }

    void B1Click();
    void B2Click();
    void B3Click();

private:
    void SetValuesToFields() override;
    void refuse() override;
    int ensureEmptyRow();
    int selectedRow() const;
    void setRow(int row, const QString &msn, const QString &name);

};

} // namespace doravel
