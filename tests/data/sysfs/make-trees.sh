#!/bin/sh
# Builds the sysfs fixture trees of the adapter lookup tests: real directories,
# attribute files and relative symlinks, in the shape the kernel gives them. The trees
# are committed; run this (sh make-trees.sh .) in an empty folder to make them again.
# Real sysfs names carry colons (pci0000:00, 1-2:1.0); here they are underscores, so
# that the repository can also be checked out on Windows.
set -e
base=$1
attr() { mkdir -p "$(dirname "$1")"; printf '%s\n' "$2" > "$1"; }

platform_uart() { # tree
  d=$1/devices/platform/serial8250
  mkdir -p $d/tty/ttyS0
  attr $d/tty/ttyS0/dev "4:64"
  ln -s ../../../serial8250 $d/tty/ttyS0/device
  mkdir -p $1/class/tty
  ln -s ../../devices/platform/serial8250/tty/ttyS0 $1/class/tty/ttyS0
}
virtual_tty() { # tree
  mkdir -p $1/devices/virtual/tty/tty0 $1/class/tty
  attr $1/devices/virtual/tty/tty0/dev "4:0"
  ln -s ../../devices/virtual/tty/tty0 $1/class/tty/tty0
}
root_hub() { # tree
  h=$1/devices/pci0000_00/0000_00_14.0/usb1
  attr $h/idVendor 1d6b
  attr $h/idProduct 0002
  attr $h/product "xHCI Host Controller"
  attr $h/serial "0000_00_14.0"
}
# usb_serial tree usbdev ttyname product serial|-  (an FTDI-style usb-serial port)
usb_serial() {
  u=$1/devices/pci0000_00/0000_00_14.0/usb1/$2
  attr $u/idVendor 0403
  attr $u/idProduct 6001
  attr $u/manufacturer ORVENTA
  attr $u/product "$4"
  [ "$5" = - ] || attr $u/serial "$5"
  i=$u/$2_1.0
  attr $i/bInterfaceNumber 00
  mkdir -p $i/$3/tty/$3
  attr $i/$3/tty/$3/dev "188:0"
  ln -s ../../../$3 $i/$3/tty/$3/device
  mkdir -p $1/class/tty
  ln -s ../../devices/pci0000_00/0000_00_14.0/usb1/$2/$2_1.0/$3/tty/$3 $1/class/tty/$3
}
# usb_acm tree usbdev ttyname product serial  (a CDC modem: the tty hangs off the interface)
usb_acm() {
  u=$1/devices/pci0000_00/0000_00_14.0/usb1/$2
  attr $u/idVendor 1546
  attr $u/idProduct 01a8
  attr $u/product "$4"
  attr $u/serial "$5"
  i=$u/$2_1.0
  attr $i/bInterfaceNumber 00
  mkdir -p $i/tty/$3
  attr $i/tty/$3/dev "166:0"
  ln -s ../../../$2_1.0 $i/tty/$3/device
  mkdir -p $1/class/tty
  ln -s ../../devices/pci0000_00/0000_00_14.0/usb1/$2/$2_1.0/tty/$3 $1/class/tty/$3
}

t=$base/adapters
platform_uart $t; virtual_tty $t; root_hub $t
usb_acm $t 1-1 ttyACM0 "USB Modem" MDM1
usb_serial $t 1-3 ttyUSB1 Drovix DX0815
usb_serial $t 1-2 ttyUSB0 Drovix DX4711

t=$base/no-adapter
platform_uart $t; virtual_tty $t

t=$base/other-product
platform_uart $t; root_hub $t
usb_serial $t 1-2 ttyUSB0 "FT232R USB UART" A1B2C3
usb_serial $t 1-3 ttyUSB1 "Drovix 2" DX0002

t=$base/no-serial
root_hub $t
usb_serial $t 1-2 ttyUSB0 Drovix -
