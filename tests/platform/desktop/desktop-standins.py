#!/usr/bin/python3
"""Stand-ins for the desktop's services, on the test's own bus: each answers under its real name,
records every call as one JSON line in the log, and does nothing else.

  desktop-standins.py LOG SERVICE...
    filemanager  org.freedesktop.FileManager1 (ShowItems, ShowFolders, ShowItemProperties)
    udisks       org.freedesktop.UDisks2: one USB stick (block sdz1 mounted at $STANDIN_MOUNT, its
                 drive ejectable), Unmount and Eject recorded
    nm           org.freedesktop.NetworkManager: connections 1 "Office" (active), 2 "Home",
                 3 "lo" (loopback); ActivateConnection recorded
    portal       org.freedesktop.portal.Desktop with the Wallpaper interface (SetWallpaperURI)
    watcher      org.kde.StatusNotifierWatcher, a status area's host registered: each item that
                 registers is recorded with the bus name and path it is reached at
    logind       org.freedesktop.login1: Suspend, Reboot, PowerOff and TerminateSession recorded

"ready" is logged once every name is owned. The system bus's services are owned on the bus of
DBUS_SYSTEM_BUS_ADDRESS when it is set (the tests point it at their session bus)."""
import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

LOG = sys.argv[1]
PROPS = 'org.freedesktop.DBus.Properties'


def record(**fields):
    with open(LOG, 'a') as f:
        f.write(json.dumps(fields, sort_keys=True) + '\n')


def plain(value):
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    return value


class Properties(dbus.service.Object):
    """An object answering org.freedesktop.DBus.Properties from a table."""
    props = {}

    @dbus.service.method(PROPS, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        if name not in self.props.get(interface, {}):
            raise dbus.exceptions.DBusException('no such property', name='org.freedesktop.DBus.Error.UnknownProperty')
        return self.props[interface][name]

    @dbus.service.method(PROPS, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return self.props.get(interface, {})


class FileManager(dbus.service.Object):
    IFACE = 'org.freedesktop.FileManager1'

    @dbus.service.method(IFACE, in_signature='ass', out_signature='')
    def ShowItems(self, uris, startup):
        record(service='filemanager', call='ShowItems', uris=plain(uris))

    @dbus.service.method(IFACE, in_signature='ass', out_signature='')
    def ShowFolders(self, uris, startup):
        record(service='filemanager', call='ShowFolders', uris=plain(uris))

    @dbus.service.method(IFACE, in_signature='ass', out_signature='')
    def ShowItemProperties(self, uris, startup):
        record(service='filemanager', call='ShowItemProperties', uris=plain(uris))


UD = 'org.freedesktop.UDisks2'
BLOCK = '/org/freedesktop/UDisks2/block_devices/sdz1'
DRIVE = '/org/freedesktop/UDisks2/drives/Stick'


class UdisksManager(dbus.service.Object):
    @dbus.service.method('org.freedesktop.DBus.ObjectManager', in_signature='', out_signature='a{oa{sa{sv}}}')
    def GetManagedObjects(self):
        mount = os.environ.get('STANDIN_MOUNT', '/media/stick')
        point = dbus.Array([dbus.Byte(b) for b in mount.encode() + b'\0'], signature='y')
        return {
            dbus.ObjectPath(BLOCK): {
                UD + '.Block': {'Drive': dbus.ObjectPath(DRIVE), 'Device': dbus.Array(b'/dev/sdz1\0', signature='y')},
                UD + '.Filesystem': {'MountPoints': dbus.Array([point], signature='ay')},
            },
            dbus.ObjectPath(DRIVE): {UD + '.Drive': {'Ejectable': True, 'CanPowerOff': True}},
        }


class UdisksBlock(dbus.service.Object):
    @dbus.service.method(UD + '.Filesystem', in_signature='a{sv}', out_signature='')
    def Unmount(self, options):
        record(service='udisks', call='Unmount', object=BLOCK)


class UdisksDrive(Properties):
    props = {UD + '.Drive': {'Ejectable': True, 'CanPowerOff': True}}

    @dbus.service.method(UD + '.Drive', in_signature='a{sv}', out_signature='')
    def Eject(self, options):
        record(service='udisks', call='Eject', object=DRIVE)

    @dbus.service.method(UD + '.Drive', in_signature='a{sv}', out_signature='')
    def PowerOff(self, options):
        record(service='udisks', call='PowerOff', object=DRIVE)


LOGIN = 'org.freedesktop.login1'


class LoginManager(dbus.service.Object):
    @dbus.service.method(LOGIN + '.Manager', in_signature='b', out_signature='')
    def Suspend(self, interactive):
        record(service='logind', call='Suspend', interactive=bool(interactive))

    @dbus.service.method(LOGIN + '.Manager', in_signature='b', out_signature='')
    def Reboot(self, interactive):
        record(service='logind', call='Reboot', interactive=bool(interactive))

    @dbus.service.method(LOGIN + '.Manager', in_signature='b', out_signature='')
    def PowerOff(self, interactive):
        record(service='logind', call='PowerOff', interactive=bool(interactive))

    @dbus.service.method(LOGIN + '.Manager', in_signature='s', out_signature='')
    def TerminateSession(self, session):
        record(service='logind', call='TerminateSession', session=str(session))


NM = 'org.freedesktop.NetworkManager'
CONNECTIONS = {1: ('Office', '802-3-ethernet'), 2: ('Home', '802-11-wireless'), 3: ('lo', 'loopback')}


class NetworkManager(Properties):
    props = {NM: {'ActiveConnections': dbus.Array([dbus.ObjectPath('/org/freedesktop/NetworkManager/ActiveConnection/7')],
                                                  signature='o')}}

    @dbus.service.method(NM, in_signature='ooo', out_signature='o')
    def ActivateConnection(self, connection, device, specific):
        record(service='nm', call='ActivateConnection', connection=str(connection))
        return dbus.ObjectPath('/org/freedesktop/NetworkManager/ActiveConnection/8')


class NetworkSettings(dbus.service.Object):
    @dbus.service.method(NM + '.Settings', in_signature='', out_signature='ao')
    def ListConnections(self):
        return dbus.Array([dbus.ObjectPath('/org/freedesktop/NetworkManager/Settings/%d' % n) for n in CONNECTIONS],
                          signature='o')


class NetworkConnection(dbus.service.Object):
    def __init__(self, bus, number):
        super().__init__(bus, '/org/freedesktop/NetworkManager/Settings/%d' % number)
        self.number = number

    @dbus.service.method(NM + '.Settings.Connection', in_signature='', out_signature='a{sa{sv}}')
    def GetSettings(self):
        name, kind = CONNECTIONS[self.number]
        return {'connection': {'id': name, 'type': kind, 'uuid': 'uuid-%d' % self.number},
                'ipv4': {'method': 'auto'}}


class ActiveConnection(Properties):
    props = {NM + '.Connection.Active': {'Connection': dbus.ObjectPath('/org/freedesktop/NetworkManager/Settings/1')}}


class Portal(Properties):
    props = {'org.freedesktop.portal.Wallpaper': {'version': dbus.UInt32(1)}}

    @dbus.service.method('org.freedesktop.portal.Wallpaper', in_signature='ssa{sv}', out_signature='o')
    def SetWallpaperURI(self, parent, uri, options):
        record(service='portal', call='SetWallpaperURI', uri=str(uri), options=plain(options))
        return dbus.ObjectPath('/org/freedesktop/portal/desktop/request/1_1/t')


SNW = 'org.kde.StatusNotifierWatcher'


class StatusNotifierWatcher(Properties):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.items = []
        self.props = {SNW: {'IsStatusNotifierHostRegistered': True, 'ProtocolVersion': dbus.Int32(0),
                            'RegisteredStatusNotifierItems': dbus.Array([], signature='s')}}

    @dbus.service.method(SNW, in_signature='s', out_signature='', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        # A bus name, or an object path on the caller's connection.
        name, path = (sender, str(service)) if service.startswith('/') else (str(service), '/StatusNotifierItem')
        self.items.append(name + path)
        self.props[SNW]['RegisteredStatusNotifierItems'] = dbus.Array(self.items, signature='s')
        record(service='watcher', call='RegisterStatusNotifierItem', name=name, path=path)
        self.StatusNotifierItemRegistered(name + path)

    @dbus.service.method(SNW, in_signature='s', out_signature='')
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(SNW, signature='s')
    def StatusNotifierItemRegistered(self, service):
        pass

    # Written out: Qt reads a property only when the introspection data declares it.
    @dbus.service.method('org.freedesktop.DBus.Introspectable', in_signature='', out_signature='s')
    def Introspect(self):
        return ('<node><interface name="%s">'
                '<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>'
                '<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>'
                '<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>'
                '<property name="ProtocolVersion" type="i" access="read"/>'
                '<property name="RegisteredStatusNotifierItems" type="as" access="read"/>'
                '<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>'
                '</interface><interface name="%s">'
                '<method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/>'
                '<arg type="v" direction="out"/></method></interface></node>') % (SNW, PROPS)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    session = dbus.SessionBus()
    system_address = os.environ.get('DBUS_SYSTEM_BUS_ADDRESS')
    system = None
    if {'udisks', 'nm', 'logind'} & set(sys.argv[2:]):
        system = dbus.bus.BusConnection(system_address) if system_address else dbus.SystemBus()
    kept = []
    for service in sys.argv[2:]:
        if service == 'filemanager':
            kept.append(dbus.service.BusName('org.freedesktop.FileManager1', session))
            kept.append(FileManager(session, '/org/freedesktop/FileManager1'))
        elif service == 'udisks':
            kept.append(dbus.service.BusName(UD, system))
            kept += [UdisksManager(system, '/org/freedesktop/UDisks2'), UdisksBlock(system, BLOCK),
                     UdisksDrive(system, DRIVE)]
        elif service == 'nm':
            kept.append(dbus.service.BusName(NM, system))
            kept += [NetworkManager(system, '/org/freedesktop/NetworkManager'),
                     NetworkSettings(system, '/org/freedesktop/NetworkManager/Settings'),
                     ActiveConnection(system, '/org/freedesktop/NetworkManager/ActiveConnection/7')]
            kept += [NetworkConnection(system, n) for n in CONNECTIONS]
        elif service == 'logind':
            kept.append(dbus.service.BusName(LOGIN, system))
            kept.append(LoginManager(system, '/org/freedesktop/login1'))
        elif service == 'portal':
            kept.append(dbus.service.BusName('org.freedesktop.portal.Desktop', session))
            kept.append(Portal(session, '/org/freedesktop/portal/desktop'))
        elif service == 'watcher':
            kept.append(dbus.service.BusName(SNW, session))
            kept.append(StatusNotifierWatcher(session, '/StatusNotifierWatcher'))
        else:
            sys.exit('unknown service ' + service)
    record(ready=True)
    GLib.MainLoop().run()


if __name__ == '__main__':
    main()
