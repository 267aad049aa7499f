#!/usr/bin/env python3
"""Writes the GPS receiver logs used by the Agent's tests: one NMEA sentence a
line, CR LF, one second of a 1 Hz receiver after another (GGA, GSA, GSV, RMC,
VTG in the order such receivers send them)."""


def sentence(body):
    s = 0
    for c in body.encode():
        s ^= c
    return "$%s*%02X\r\n" % (body, s)


def angle(value, width):
    v = abs(value)
    d = int(v)
    m = (v - d) * 60
    return "%0*d%07.4f" % (width, d, m)


def second(t, fix, lat, lon, alt, kn, course, date, sats=7):
    hh, mm, ss = t // 3600, t // 60 % 60, t % 60
    tm = "%02d%02d%02d.00" % (hh, mm, ss)
    ns, ew = ("N" if lat >= 0 else "S"), ("E" if lon >= 0 else "W")
    out = []
    if fix:
        out.append(sentence("GPGGA,%s,%s,%s,%s,%s,1,%02d,1.12,%.1f,M,18.4,M,," %
                            (tm, angle(lat, 2), ns, angle(lon, 3), ew, sats, alt)))
        out.append(sentence("GPGSA,A,3,02,05,12,15,21,25,29,,,,,,2.01,1.12,1.67"))
    else:
        out.append(sentence("GPGGA,%s,,,,,0,00,99.99,,,,,," % tm))
        out.append(sentence("GPGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99"))
    out.append(sentence("GPGSV,2,1,07,02,45,120,38,05,31,250,35,12,60,040,41,15,12,300,28"))
    out.append(sentence("GPGSV,2,2,07,21,22,180,33,25,70,090,44,29,08,330,22"))
    if fix:
        out.append(sentence("GPRMC,%s,A,%s,%s,%s,%s,%.3f,%.2f,%s,,,A" %
                            (tm, angle(lat, 2), ns, angle(lon, 3), ew, kn, course, date)))
        out.append(sentence("GPVTG,%.2f,T,,M,%.3f,N,%.3f,K,A" % (course, kn, kn * 1.852)))
    else:
        out.append(sentence("GPRMC,%s,V,,,,,,,%s,,,N" % (tm, date)))
        out.append(sentence("GPVTG,,,,,,,,,N"))
    return "".join(out)


def seoul():
    # Three seconds without a fix, ten seconds driving west, two in a tunnel.
    t0 = 8 * 3600 + 15 * 60
    text = ""
    lat, lon = 37.5665, 126.9780
    for i in range(15):
        fix = 3 <= i < 13
        text += second(t0 + i, fix, lat, lon, 38.2 + i * 0.1, 21.5, 271.3, "170524")
        if fix:
            lon -= 0.0001
    return text


def santiago():
    # Five seconds standing, southern and western hemispheres.
    t0 = 23 * 3600 + 59 * 60 + 57
    text = ""
    for i in range(5):
        text += second((t0 + i) % 86400, True, -33.4489, -70.6693, 570.0, 0.0, 0.0,
                       "311224" if i < 3 else "010125", sats=9)
    return text


if __name__ == "__main__":
    import os
    here = os.path.dirname(os.path.abspath(__file__))
    for name, text in (("seoul_drive.nmea", seoul()), ("santiago_stop.nmea", santiago())):
        with open(os.path.join(here, name), "w", newline="") as f:
            f.write(text)
