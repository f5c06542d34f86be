# A Secret Service on the bus at argv[1] that is out of order, for the tests of
# Quarrow's waits on its credential store:
#   silent  takes every call and never answers, as a hung keyring daemon;
#   prompt  answers that it holds no item, and a store asks for a new default
#           collection through a prompt that never completes, as a keyring
#           whose prompter cannot show;
#   slow:S  answers as "prompt" does, each call S seconds after it came, as a
#           keyring that is slow but keeps answering.
# Writes "ready" into the file argv[3] once it owns the name; every call it
# takes goes to standard error as "call <interface>.<member>".
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.secrets"
SESSION = "/org/freedesktop/secrets/session/s1"
PROMPT = "/org/freedesktop/secrets/prompt/p1"

address, mode = sys.argv[1], sys.argv[2]
loop = GLib.MainLoop()
connection = Gio.DBusConnection.new_for_address_sync(
    address,
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None,
    None,
)


def reply(message, signature=None, values=None):
    answer = message.new_method_reply()
    if signature is not None:
        answer.set_body(GLib.Variant(signature, values))
    connection.send_message(answer, Gio.DBusSendMessageFlags.NONE)


def refuse(message, name, text):
    connection.send_message(message.new_method_error_literal(name, text), Gio.DBusSendMessageFlags.NONE)


def answer(message):
    member = message.get_interface() + "." + message.get_member()
    body = message.get_body()
    if member == "org.freedesktop.DBus.Properties.GetAll":
        reply(message, "(a{sv})", ({"Collections": GLib.Variant("ao", [])},))
    elif member == "org.freedesktop.DBus.Properties.Get":
        reply(message, "(v)", (GLib.Variant("ao", []),))
    elif member == "org.freedesktop.Secret.Service.OpenSession":
        if body.unpack()[0] != "plain":
            refuse(message, "org.freedesktop.DBus.Error.NotSupported", "only plain")
        else:
            reply(message, "(vo)", (GLib.Variant("s", ""), SESSION))
    elif member == "org.freedesktop.Secret.Service.SearchItems":
        reply(message, "(aoao)", ([], []))
    elif member == "org.freedesktop.Secret.Service.ReadAlias":
        reply(message, "(o)", ("/",))
    elif member == "org.freedesktop.Secret.Service.CreateCollection":
        reply(message, "(oo)", ("/", PROMPT))
    elif member in ("org.freedesktop.Secret.Prompt.Prompt", "org.freedesktop.Secret.Prompt.Dismiss",
                    "org.freedesktop.Secret.Session.Close"):
        reply(message)  # and no "Completed" ever follows
    else:
        refuse(message, "org.freedesktop.DBus.Error.UnknownMethod", member)
    return False


def incoming(_connection, message, is_incoming):
    if not is_incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
        return message
    if message.get_destination() not in (NAME, connection.get_unique_name()):
        return message
    print("call " + str(message.get_interface()) + "." + str(message.get_member()), file=sys.stderr, flush=True)
    if mode == "prompt":
        GLib.idle_add(answer, message)
    elif mode.startswith("slow:"):
        GLib.timeout_add(int(float(mode[5:]) * 1000), answer, message)
    return None  # silent: taken, and never answered


connection.add_filter(incoming)
owned = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "RequestName", GLib.Variant("(su)", (NAME, 4)), GLib.VariantType("(u)"),
                             Gio.DBusCallFlags.NONE, -1, None)
if owned.unpack()[0] != 1:
    sys.exit("the name is taken")
with open(sys.argv[3] + ".part", "w") as ready:
    ready.write("ready\n")
import os  # noqa: E402

os.rename(sys.argv[3] + ".part", sys.argv[3])
loop.run()
