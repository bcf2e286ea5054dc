// The field that searches the account's local backup, on the dashboard and on the list pages.
#pragma once

#include <QLineEdit>

namespace kelpmoor {

class SearchField : public QLineEdit {
    Q_OBJECT
  public:
    explicit SearchField(QWidget* parent = nullptr);

  signals:
    // Enter in a field that holds more than white space; the query without the blanks around it.
    void search_requested(const QString& query);
};

}  // namespace kelpmoor
