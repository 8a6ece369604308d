/*
 * Passes cells through unchanged, except that the last-data column turns red where the source
 * model marks the client silent.
 */
#include "ClientTableColors.h"

#include "ClientTableModel.h"

#include <QBrush>

QVariant ClientTableColors::data(const QModelIndex& index, int role) const
{
    if (role == Qt::ForegroundRole && index.column() == ClientTableModel::kColumnLastData
        && QIdentityProxyModel::data(index, ClientTableModel::kSilentRole).toBool())
        return QBrush(Qt::red);
    return QIdentityProxyModel::data(index, role);
}
