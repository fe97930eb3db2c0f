'''UPower with a UPS, for pylonwatchd's tests: python3-dbusmock's upower
template, plus a UPS device that is there from the start when the parameters
name one ("ups": {"name": ..., "model": ..., "state": ..., ...}), and AddUps
to add one later, announced with DeviceAdded.'''

import dbus

from dbusmock import MOCK_IFACE
from dbusmock.templates import upower
# The template's own methods (SetDeviceProperties, RemoveDevice, ...) come along.
from dbusmock.templates.upower import *  # noqa: F401,F403 pylint: disable=wildcard-import

BUS_NAME = upower.BUS_NAME
MAIN_OBJ = upower.MAIN_OBJ
MAIN_IFACE = upower.MAIN_IFACE
SYSTEM_BUS = upower.SYSTEM_BUS


def ups_properties(model, state, percentage, time_to_empty, warning_level):
    return {
        'Type': dbus.UInt32(3, variant_level=1),
        'PowerSupply': dbus.Boolean(True, variant_level=1),
        'IsPresent': dbus.Boolean(True, variant_level=1),
        'Model': dbus.String(model, variant_level=1),
        'Vendor': dbus.String('Test Vendor', variant_level=1),
        'State': dbus.UInt32(state, variant_level=1),
        'Percentage': dbus.Double(percentage, variant_level=1),
        'TimeToEmpty': dbus.Int64(time_to_empty, variant_level=1),
        'WarningLevel': dbus.UInt32(warning_level, variant_level=1),
        'Voltage': dbus.Double(13.6, variant_level=1),
        'Temperature': dbus.Double(0.0, variant_level=1),
    }


def load(mock, parameters):
    upower.load(mock, parameters)
    ups = parameters.get('ups')
    if ups:
        mock.AddObject('/org/freedesktop/UPower/devices/' + ups['name'], upower.DEVICE_IFACE,
                       ups_properties(ups['model'], ups['state'], ups['percentage'],
                                      ups['timeToEmpty'], ups['warningLevel']), [])


@dbus.service.method(MOCK_IFACE, in_signature='ssudxu', out_signature='s')
def AddUps(self, name, model, state, percentage, time_to_empty, warning_level):
    '''Adds a UPS device and announces it.'''
    path = '/org/freedesktop/UPower/devices/' + name
    self.AddObject(path, upower.DEVICE_IFACE,
                   ups_properties(model, state, percentage, time_to_empty, warning_level), [])
    self.EmitSignal(MAIN_IFACE, 'DeviceAdded', 'o', [path])
    return path
