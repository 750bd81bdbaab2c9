<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>CustomBaudDialog</name>
    <message>
        <source>仲裁域</source>
        <translation>Arbitration</translation>
    </message>
    <message>
        <source>数据域</source>
        <translation>Data field</translation>
    </message>
    <message>
        <source>%1%2须为1到%3的整数</source>
        <translation>%1 %2 must be a whole number from 1 to %3</translation>
    </message>
    <message>
        <source>分频系数</source>
        <translation>division factor</translation>
    </message>
    <message>
        <source>仲裁波特率不得大于1M</source>
        <translation>Arbitration Baud Rate shall not exceed 1M</translation>
    </message>
    <message>
        <source>%1波特率为%2 bit/s，不是整数</source>
        <translation>%1 baud rate is %2 bit/s, not a whole number</translation>
    </message>
    <message>
        <source>%1波特率%2 kbit/s：时钟%3 MHz下找不到采样点在%4%到%5%之间的分频组合</source>
        <translation>%1 baud rate %2 kbit/s: at %3 MHz no division factor and segments give a sampling point from %4% to %5%</translation>
    </message>
    <message>
        <source>%1波特率%2 kbit/s：可得到的最接近波特率为%3 kbit/s，偏差%4%，超过0.5%</source>
        <translation>%1 baud rate %2 kbit/s: the nearest rate possible is %3 kbit/s, %4% off, more than 0.5%</translation>
    </message>
    <message>
        <source>%1采样点为%2%，不得低于50%</source>
        <translation>%1 sampling point is %2%; it must be at least 50%</translation>
    </message>
    <message>
        <source>%1同步跳变宽度须为1到%2（不得大于Seg1和Seg2）</source>
        <translation>%1 sync jump width must be from 1 to %2 (not above Seg1 or Seg2)</translation>
    </message>
    <message>
        <source>非法波特率</source>
        <translation>Invaild Baud Rate</translation>
    </message>
    <message>
        <source>%1波特率须为大于0的数（kbit/s）</source>
        <translation>%1 baud rate must be a number above 0 (kbit/s)</translation>
    </message>
    <message>
        <source>%1（实际%2 kbit/s）</source>
        <translation>%1 (actual %2 kbit/s)</translation>
    </message>
    <message>
        <source>仲裁域参数不能为空</source>
        <translation>Arbitration parameters cannot be empty</translation>
    </message>
    <message>
        <source>数据域参数不能为空</source>
        <translation>Data field parameters cannot be empty</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>customBaudDialog</name>
    <message>
        <source>自定义波特率配置</source>
        <translation>Custom Baud Rate Configuration</translation>
    </message>
    <message>
        <source>时钟频率(MHz):</source>
        <translation>Clock Frequency(MHz):</translation>
    </message>
    <message>
        <source>仲裁域波特率(Kbps)</source>
        <translation>Arbitration Baud Rate(Kbps)</translation>
    </message>
    <message>
        <source>波特率:</source>
        <translation>Baud Rate:</translation>
    </message>
    <message>
        <source>Kpbs</source>
        <translation>Kbps</translation>
    </message>
    <message>
        <source>分频系数:</source>
        <translation>Division Factor:</translation>
    </message>
    <message>
        <source>同步跳变宽度:</source>
        <translation>Sync Jump Width:</translation>
    </message>
    <message>
        <source>采样点:</source>
        <translation>Sampling Point:</translation>
    </message>
    <message>
        <source>数据域波特率(Kbps)</source>
        <translation>Data Field Baud Rate(Kbps)</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>自动计算参数</source>
        <translation>AutoCalParam</translation>
    </message>
    <message>
        <source>配置</source>
        <translation>Config</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>
