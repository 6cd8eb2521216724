import QtQuick

// The employee form on the employee whose row is current when it opens.
AddWorkerDialog {
    editing: true
}
