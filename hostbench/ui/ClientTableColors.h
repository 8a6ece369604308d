#pragma once
// The client table as the window shows it: the model's texts, with the age of a client silent
// for too long in red (its tooltip says for how long). The colour is the window's; the model in
// the server core only says which clients are silent.
#include <QIdentityProxyModel>

class ClientTableColors : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
